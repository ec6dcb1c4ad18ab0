// The coupled neutron -> secondary-gamma dose function.
#include <optional>
#include <string>
#include <vector>

#include "python/frame/binder.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/entry.hpp"
#include "python/frame/interrupt.hpp"
#include "python/py_types/function_args.hpp"
#include "python/py_types/resolve_buildup.hpp"
#include "python/py_types/secondary_gamma_result_class.hpp"
#include "python/registry.hpp"
#include "secondary_gamma/secondary_gamma.hpp"

namespace tessaro::py {

namespace {

// Python entry point (fast-call convention) that returns a SecondaryGammaResult per source
// particle. It binds the arguments by name or position; the docstring's signature leaves
// neutron_buildup optional. Any failed conversion, check or computation returns nullptr.
PyObject* calculate_secondary_photon_dose(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_call([&]() -> PyObject* {
    static const char* const params[] = {"layers", "source", "geometry", "neutron_buildup"};
    static const Signature sig{"calculate_secondary_photon_dose", params, 4, 3};
    PyObject* a[4];
    if (!bind_arguments(sig, args, nargs, kwnames, a)) return nullptr;
    std::vector<Layer> layers;
    Source source;
    std::string geometry;
    // The layers and the source are converted together, then the geometry text; the first
    // conversion that fails stops the call.
    if (!to_layers_and_source(a[0], a[1], layers, source) || !to_geometry(a[2], geometry)) return nullptr;
    // Only a neutron source is accepted, and only one energy, because compute_secondary_gamma
    // takes the single value source.energy.energy_ev.
    if (source.particle == Particle::Photon)
      return raise(PyExc_ValueError, "calculate_secondary_photon_dose requires a neutron source");
    if (source.energy.is_spectrum)
      return raise(PyExc_ValueError, "calculate_secondary_photon_dose requires a monoenergetic source");
    BuildupModel model;
    // The build-up model is resolved from the fourth argument, or from a name built from the
    // geometry, such as "dose-AP-neutron" for "AP". The name is passed as a callable, so it is
    // built only if resolve_buildup_with calls it.
    if (!resolve_buildup_with(a[3], [&] { return "dose-" + geometry + "-neutron"; }, model)) return nullptr;
    // The computation receives a Cancel so that it can stop early; an empty optional from
    // run_interruptible makes the function return nullptr.
    std::optional<Result<SecondaryGammaResult>> r = run_interruptible([&](Cancel& cancel) {
      return compute_secondary_gamma(layers, source.energy.energy_ev, geometry, model, cancel);
    });
    if (!r) return nullptr;
    return to_py_instance(std::move(*r));
  });
}

}  // namespace

// Method table entry whose flags match the (args, nargs, kwnames) parameters. The "--" line after
// the signature follows the CPython text-signature convention.
PyMethodDef calculate_secondary_photon_dose_def = {
    "calculate_secondary_photon_dose", method_cast(&calculate_secondary_photon_dose), METH_FASTCALL | METH_KEYWORDS,
    "calculate_secondary_photon_dose(layers, source, geometry, neutron_buildup=None)\n--\n\n"
    "Calculate coupled neutron \u2192 secondary photon dose per source particle.\n\n"
    "Apply an absolute source strength via\n"
    "`SecondaryGammaResult.scale(strength)` post-hoc.\n\n"
    "Args:\n"
    "    layers: List of Layer objects defining the shield geometry.\n"
    "    source: Monoenergetic neutron Source object.\n"
    "    geometry: Dose geometry (\"AP\", \"PA\", \"RLAT\", \"LLAT\", \"ROT\", or \"ISO\").\n"
    "    neutron_buildup: Optional BuildupModel, BuildupResult, or InterpolationResult\n"
    "        applied to the neutron component.\n\n"
    "Returns:\n"
    "    SecondaryGammaResult with neutron_dose, secondary_photon_dose,\n"
    "    and total_dose (all per source particle), plus total_distance_cm."};

}  // namespace tessaro::py
