// The point-kernel module functions: transmission, uncollided flux and dose at the outer surface.
#include <optional>
#include <string>
#include <vector>

#include "point_kernel/calc.hpp"
#include "python/frame/binder.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/entry.hpp"
#include "python/frame/interrupt.hpp"
#include "python/frame/plain_shield.hpp"
#include "python/py_types/buildup_model_class.hpp"
#include "python/py_types/calc_result_class.hpp"
#include "python/py_types/function_args.hpp"
#include "python/py_types/layer_class.hpp"
#include "python/py_types/resolve_buildup.hpp"
#include "python/registry.hpp"

namespace tessaro::py {

namespace {

// Shared message for an energy_ev that is neither a float nor a list of (energy, weight) pairs; it
// is passed to every extract_energy_spec call below.
constexpr const char* kEnergyMessage = "energy_ev must be a float or list of (energy_eV, weight) tuples";

// Parameter lists shared by the functions of the same shape.
const char* const kLayersEnergy[] = {"layers", "energy_ev"};
// As with kLayersEnergy, the position of each name is the index of its slot in the bound array
// a[]. Each Signature count must equal the array's length, and each array must stay as long as the
// a[] of its template.
const char* const kLayersEnergyBuildup[] = {"layers", "energy_ev", "buildup"};
const char* const kLayersEnergyGeometryBuildup[] = {"layers", "energy_ev", "geometry", "buildup"};
const char* const kLayersSource[] = {"layers", "source"};
const char* const kLayersSourceBuildup[] = {"layers", "source", "buildup"};
const char* const kLayersSourceGeometryBuildup[] = {"layers", "source", "geometry", "buildup"};

// A spectrum goes to compute_flux_spectrum with its (energy, weight) lines; a single energy goes
// to compute_flux.
Result<CalcResult> flux_of(std::span<const Layer> layers, const EnergySpec& spec, Particle particle,
                           const BuildupModel& model, Cancel& cancel) {
  if (spec.is_spectrum) return compute_flux_spectrum(layers, spec.lines, particle, model, cancel);
  return compute_flux(layers, spec.energy_ev, particle, model, cancel);
}

// The Python results of the computations, each run with a Cancel that polls for signals.
PyObject* transmission_of(std::span<const Layer> layers, const EnergySpec& spec, Particle particle) {
  // An empty optional means the run was interrupted with the Python error already set. to_py_float
  // gets the whole Result, including any error case.
  const std::optional<Result<double>> r =
      run_interruptible([&](Cancel& cancel) { return compute_transmission(layers, spec, particle, cancel); });
  if (!r) return nullptr;
  return to_py_float(*r);
}

// The flux runs under run_interruptible; the Result is moved into to_py_instance, which produces
// the CalcResult object.
PyObject* flux_result(std::span<const Layer> layers, const EnergySpec& spec, Particle particle,
                      const BuildupModel& model) {
  std::optional<Result<CalcResult>> r =
      run_interruptible([&](Cancel& cancel) { return flux_of(layers, spec, particle, model, cancel); });
  if (!r) return nullptr;
  return to_py_instance(std::move(*r));
}

// Same flow as flux_result, with the dose geometry name forwarded to compute_dose.
PyObject* dose_result(std::span<const Layer> layers, const EnergySpec& spec, Particle particle,
                      std::string_view geometry, const BuildupModel& model) {
  std::optional<Result<CalcResult>> r =
      run_interruptible([&](Cancel& cancel) { return compute_dose(layers, spec, particle, geometry, model, cancel); });
  if (!r) return nullptr;
  return to_py_instance(std::move(*r));
}

// `buildup` of the energy_ev functions: absent or None (no build-up) or a BuildupModel.
bool to_model(PyObject* obj, BuildupModel& out) {
  // Anything present other than None must be a BuildupModel. BuildupResult and InterpolationResult
  // are accepted only by the Source functions, through resolve_buildup_with.
  if (is_absent(obj)) {
    out = BuildupModel::none();
    return true;
  }
  return arg("buildup", extract_instance<BuildupModel>(obj, out));
}

// --- energy_ev functions ---------------------------------------------------------------------------

template <Particle P>
PyObject* transmission_fraction(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // P fixes the particle at compile time, so one body serves the neutron and the photon entry
  // points. The size of a[] matches the two names in kLayersEnergy.
  PyObject* a[2];
  if (!bind_arguments(sig, args, nargs, kwnames, a)) return nullptr;
  std::vector<Layer> layers;
  if (!arg("layers", to_layer_list(a[0], layers))) return nullptr;
  EnergySpec spec;
  // The energy is extracted after the layers, so an error in the layer list is reported first.
  if (!extract_energy_spec(a[1], kEnergyMessage, spec)) return nullptr;
  return transmission_of(layers, spec, P);
}

template <Particle P>
PyObject* uncollided_flux(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // Three slots for layers, energy_ev and buildup; buildup may be null when it was not passed.
  PyObject* a[3];
  if (!bind_arguments(sig, args, nargs, kwnames, a)) return nullptr;
  std::vector<Layer> layers;
  if (!arg("layers", to_layer_list(a[0], layers))) return nullptr;
  BuildupModel model;
  // The build-up argument is checked before energy_ev, although it comes later in the signature,
  // so its errors are reported first.
  if (!to_model(a[2], model)) return nullptr;
  EnergySpec spec;
  if (!extract_energy_spec(a[1], kEnergyMessage, spec)) return nullptr;
  return flux_result(layers, spec, P, model);
}

template <Particle P>
PyObject* dose_rate(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // Four slots: layers, energy_ev, geometry, buildup.
  PyObject* a[4];
  if (!bind_arguments(sig, args, nargs, kwnames, a)) return nullptr;
  std::vector<Layer> layers;
  if (!arg("layers", to_layer_list(a[0], layers))) return nullptr;
  std::string geometry;
  // The checks run in this order: layers, geometry as a string, the build-up model, the geometry
  // value through check_geometry_arg, and finally the energy.
  if (!arg("geometry", to_string(a[2], geometry))) return nullptr;
  BuildupModel model;
  if (!to_model(a[3], model)) return nullptr;
  // Only the type of geometry was checked above; its value is checked here, after the build-up
  // argument has converted.
  if (!check_geometry_arg(geometry)) return nullptr;
  EnergySpec spec;
  if (!extract_energy_spec(a[1], kEnergyMessage, spec)) return nullptr;
  return dose_result(layers, spec, P, geometry, model);
}

// Each entry wraps its body in guard_call. The static Signature is built on the first call and
// reused by every later call.
PyObject* calculate_neutron_transmission_fraction(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                                  PyObject* kwnames) {
  return guard_call([&] {
    // Two parameters, both required.
    static const Signature sig{"calculate_neutron_transmission_fraction", kLayersEnergy, 2, 2};
    return transmission_fraction<Particle::Neutron>(sig, args, nargs, kwnames);
  });
}

PyObject* calculate_photon_transmission_fraction(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                                 PyObject* kwnames) {
  return guard_call([&] {
    static const Signature sig{"calculate_photon_transmission_fraction", kLayersEnergy, 2, 2};
    // Same body as the neutron version, with the photon particle chosen at compile time.
    return transmission_fraction<Particle::Photon>(sig, args, nargs, kwnames);
  });
}

PyObject* calculate_neutron_uncollided_flux(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_call([&] {
    // Three parameters, two of them required; buildup may be left out and then means no build-up.
    static const Signature sig{"calculate_neutron_uncollided_flux", kLayersEnergyBuildup, 3, 2};
    return uncollided_flux<Particle::Neutron>(sig, args, nargs, kwnames);
  });
}

PyObject* calculate_photon_uncollided_flux(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_call([&] {
    static const Signature sig{"calculate_photon_uncollided_flux", kLayersEnergyBuildup, 3, 2};
    // Photon counterpart of the entry above, sharing the same parameter list.
    return uncollided_flux<Particle::Photon>(sig, args, nargs, kwnames);
  });
}

PyObject* calculate_neutron_dose_rate(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_call([&] {
    // Four parameters, three of them required; buildup may be left out.
    static const Signature sig{"calculate_neutron_dose_rate", kLayersEnergyGeometryBuildup, 4, 3};
    return dose_rate<Particle::Neutron>(sig, args, nargs, kwnames);
  });
}

PyObject* calculate_photon_dose_rate(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_call([&] {
    static const Signature sig{"calculate_photon_dose_rate", kLayersEnergyGeometryBuildup, 4, 3};
    // Photon counterpart of the neutron dose entry, with the same checks and order.
    return dose_rate<Particle::Photon>(sig, args, nargs, kwnames);
  });
}

// --- Source functions ------------------------------------------------------------------------------

PyObject* calculate_transmission(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // Particle and energy come from the Source instead of separate arguments, and transmission uses
  // no build-up.
  return guard_call([&]() -> PyObject* {
    static const Signature sig{"calculate_transmission", kLayersSource, 2, 2};
    PyObject* a[2];
    if (!bind_arguments(sig, args, nargs, kwnames, a)) return nullptr;
    std::vector<Layer> layers;
    Source source;
    // Converts both arguments together; on failure the Python error is already set.
    if (!to_layers_and_source(a[0], a[1], layers, source)) return nullptr;
    return transmission_of(layers, source.energy, source.particle);
  });
}

PyObject* calculate_flux(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_call([&]() -> PyObject* {
    static const Signature sig{"calculate_flux", kLayersSourceBuildup, 3, 2};
    PyObject* a[3];
    if (!bind_arguments(sig, args, nargs, kwnames, a)) return nullptr;
    std::vector<Layer> layers;
    Source source;
    if (!to_layers_and_source(a[0], a[1], layers, source)) return nullptr;
    BuildupModel model;
    // The key is "flux-" followed by the particle name. It is passed as a callable, so it is only
    // built when resolve_buildup_with calls it.
    auto key = [&] { return "flux-" + std::string(particle_name(source.particle)); };
    if (!resolve_buildup_with(a[2], key, model)) return nullptr;
    // source.energy is an EnergySpec, so spectra and single energies follow the same path as in
    // the energy_ev functions.
    return flux_result(layers, source.energy, source.particle, model);
  });
}

PyObject* calculate_dose(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_call([&]() -> PyObject* {
    static const Signature sig{"calculate_dose", kLayersSourceGeometryBuildup, 4, 3};
    PyObject* a[4];
    if (!bind_arguments(sig, args, nargs, kwnames, a)) return nullptr;
    std::vector<Layer> layers;
    Source source;
    std::string geometry;
    // Geometry is converted by to_geometry here, before the build-up argument is resolved; the
    // energy_ev dose entry instead uses to_string and then check_geometry_arg.
    if (!to_layers_and_source(a[0], a[1], layers, source) || !to_geometry(a[2], geometry)) return nullptr;
    BuildupModel model;
    // The key joins the quantity kind, the geometry and the particle: "dose-", then the geometry,
    // then "-", then the particle name.
    auto key = [&] { return "dose-" + geometry + "-" + std::string(particle_name(source.particle)); };
    if (!resolve_buildup_with(a[3], key, model)) return nullptr;
    // The same dose path as the energy_ev functions, with particle and spectrum taken from the
    // Source.
    return dose_result(layers, source.energy, source.particle, geometry, model);
  });
}

// Vectorcall with keyword names, the calling convention of every entry point above.
constexpr int kFast = METH_FASTCALL | METH_KEYWORDS;

}  // namespace

// The text up to "\n--\n\n" is the signature CPython reads for introspection, and it must list the
// same parameters as the Signature in the entry. The rest is the help text.
PyMethodDef calculate_neutron_transmission_fraction_def = {
    "calculate_neutron_transmission_fraction", method_cast(&calculate_neutron_transmission_fraction), kFast,
    "calculate_neutron_transmission_fraction(layers, energy_ev)\n--\n\n"
    "Calculate neutron transmission fraction through layers.\n\n"
    "Returns a float in [0, 1] representing exp(-\u03a3(\u03a3_r,i \u00d7 t_i)),\n"
    "the pure material attenuation without geometric spreading.\n\n"
    "Args:\n"
    "    layers: List of Layer objects defining the shield geometry.\n"
    "    energy_ev: Neutron energy in eV, or list of (energy_eV, weight) tuples.\n\n"
    "Returns:\n"
    "    Transmission fraction (float)."};

// Two required parameters, matching kLayersEnergy and the two-slot Signature of the photon
// transmission entry.
PyMethodDef calculate_photon_transmission_fraction_def = {
    "calculate_photon_transmission_fraction", method_cast(&calculate_photon_transmission_fraction), kFast,
    "calculate_photon_transmission_fraction(layers, energy_ev)\n--\n\n"
    "Calculate photon transmission fraction through layers.\n\n"
    "Args:\n"
    "    layers: List of Layer objects defining the shield geometry.\n"
    "    energy_ev: Photon energy in eV, or list of (energy_eV, weight) tuples.\n\n"
    "Returns:\n"
    "    Transmission fraction (float)."};

// buildup=None in the text signature matches to_model, which treats an absent or None argument as
// no build-up.
PyMethodDef calculate_neutron_uncollided_flux_def = {
    "calculate_neutron_uncollided_flux", method_cast(&calculate_neutron_uncollided_flux), kFast,
    "calculate_neutron_uncollided_flux(layers, energy_ev, buildup=None)\n--\n\n"
    "Calculate neutron uncollided flux per source particle at the outer surface.\n\n"
    "Returns 1 / (4\u03c0R\u00b2) \u00d7 exp(-\u03a3(\u03a3_r,i \u00d7 t_i)) \u00d7 B, normalised to a unit source.\n"
    "Apply an absolute strength via `CalcResult.scale(strength)` post-hoc.\n\n"
    "Args:\n"
    "    layers: List of Layer objects defining the shield geometry.\n"
    "    energy_ev: Neutron energy in eV, or list of (energy_eV, weight) tuples.\n"
    "    buildup: Optional BuildupModel (default: no buildup, B=1).\n\n"
    "Returns:\n"
    "    CalcResult with uncollided_flux, transmission_fraction, optical_thickness,\n"
    "    buildup_factor, and total_distance_cm."};

// Same parameters and defaults as the neutron flux entry; only the particle differs.
PyMethodDef calculate_photon_uncollided_flux_def = {
    "calculate_photon_uncollided_flux", method_cast(&calculate_photon_uncollided_flux), kFast,
    "calculate_photon_uncollided_flux(layers, energy_ev, buildup=None)\n--\n\n"
    "Calculate photon uncollided flux per source particle at the outer surface.\n\n"
    "Returns 1 / (4\u03c0R\u00b2) \u00d7 exp(-\u03a3(\u03a3_r,i \u00d7 t_i)) \u00d7 B, normalised to a unit source.\n"
    "Apply an absolute strength via `CalcResult.scale(strength)` post-hoc.\n\n"
    "Args:\n"
    "    layers: List of Layer objects defining the shield geometry.\n"
    "    energy_ev: Photon energy in eV, or list of (energy_eV, weight) tuples.\n"
    "    buildup: Optional BuildupModel (default: no buildup, B=1).\n\n"
    "Returns:\n"
    "    CalcResult with uncollided_flux, transmission_fraction, optical_thickness,\n"
    "    buildup_factor, and total_distance_cm."};

// The geometry names listed here are the values expected to pass check_geometry_arg. buildup is
// the only optional parameter.
PyMethodDef calculate_neutron_dose_rate_def = {
    "calculate_neutron_dose_rate", method_cast(&calculate_neutron_dose_rate), kFast,
    "calculate_neutron_dose_rate(layers, energy_ev, geometry, buildup=None)\n--\n\n"
    "Calculate neutron dose per source particle at the outer surface.\n\n"
    "Apply an absolute source strength via `CalcResult.scale(strength)` to land\n"
    "in the unit you want (Sv/hr for particles/sec, Sv/shot for particles/shot,\n"
    "etc.).\n\n"
    "Args:\n"
    "    layers: List of Layer objects defining the shield geometry.\n"
    "    energy_ev: Neutron energy in eV, or list of (energy_eV, weight) tuples.\n"
    "    geometry: Dose geometry (\"AP\", \"PA\", \"RLAT\", \"LLAT\", \"ROT\", or \"ISO\").\n"
    "    buildup: Optional BuildupModel (default: no buildup).\n\n"
    "Returns:\n"
    "    CalcResult with dose_rate (per source particle), flux, transmission,\n"
    "    and other details."};

// Photon dose entry, with the same parameter order and optional buildup as the neutron one.
PyMethodDef calculate_photon_dose_rate_def = {
    "calculate_photon_dose_rate", method_cast(&calculate_photon_dose_rate), kFast,
    "calculate_photon_dose_rate(layers, energy_ev, geometry, buildup=None)\n--\n\n"
    "Calculate photon dose per source particle at the outer surface.\n\n"
    "Apply an absolute source strength via `CalcResult.scale(strength)` post-hoc.\n\n"
    "Args:\n"
    "    layers: List of Layer objects defining the shield geometry.\n"
    "    energy_ev: Photon energy in eV, or list of (energy_eV, weight) tuples.\n"
    "    geometry: Dose geometry (\"AP\", \"PA\", \"RLAT\", \"LLAT\", \"ROT\", or \"ISO\").\n"
    "    buildup: Optional BuildupModel (default: no buildup).\n\n"
    "Returns:\n"
    "    CalcResult with dose_rate (per source particle), flux, transmission,\n"
    "    and other details."};

// Two required parameters; particle and energy are read from the Source.
PyMethodDef calculate_transmission_def = {
    "calculate_transmission", method_cast(&calculate_transmission), kFast,
    "calculate_transmission(layers, source)\n--\n\n"
    "Calculate transmission fraction for a Source.\n\n"
    "Args:\n"
    "    layers: List of Layer objects defining the shield geometry.\n"
    "    source: Source object with particle type and energy.\n\n"
    "Returns:\n"
    "    Transmission fraction (float in [0, 1])."};

// Unlike the energy_ev functions, buildup here goes through resolve_buildup_with, which also
// accepts the result types named in the docstring.
PyMethodDef calculate_flux_def = {
    "calculate_flux", method_cast(&calculate_flux), kFast,
    "calculate_flux(layers, source, buildup=None)\n--\n\n"
    "Calculate uncollided flux per source particle for a Source.\n\n"
    "Apply an absolute source strength via `CalcResult.scale(strength)` post-hoc.\n\n"
    "Args:\n"
    "    layers: List of Layer objects defining the shield geometry.\n"
    "    source: Source object with particle type and energy.\n"
    "    buildup: Optional BuildupModel, BuildupResult, or InterpolationResult.\n\n"
    "Returns:\n"
    "    CalcResult with uncollided_flux (per source particle), transmission_fraction, etc."};

// Four parameters with buildup optional; geometry is the third positional argument, as in the
// energy_ev dose functions.
PyMethodDef calculate_dose_def = {
    "calculate_dose", method_cast(&calculate_dose), kFast,
    "calculate_dose(layers, source, geometry, buildup=None)\n--\n\n"
    "Calculate dose per source particle for a Source.\n\n"
    "Apply an absolute source strength via `CalcResult.scale(strength)` post-hoc.\n\n"
    "Args:\n"
    "    layers: List of Layer objects defining the shield geometry.\n"
    "    source: Source object with particle type and energy.\n"
    "    geometry: Dose geometry (\"AP\", \"PA\", \"RLAT\", \"LLAT\", \"ROT\", or \"ISO\").\n"
    "    buildup: Optional BuildupModel, BuildupResult, or InterpolationResult.\n\n"
    "Returns:\n"
    "    CalcResult with dose_rate (per source particle), flux, transmission, etc."};

}  // namespace tessaro::py
