// tessaro._sweep: the per-point work of tessaro.sweep. Each function evaluates a range of the points of
// a grid (dose geometries x source energies x thicknesses of some layers) on a shield given as plain
// data, writing a fixed number of floats per point into a caller's float64 buffer. The interpreter
// lock is released while the points are computed, so threads may run ranges side by side; on the main
// thread a signal handler that raises (Ctrl-C) stops the range within milliseconds.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "python/frame/convert.hpp"
#include "python/frame/entry.hpp"
#include "python/frame/interrupt.hpp"
#include "python/frame/kernel_check.hpp"
#include "python/frame/plain_shield.hpp"
#include "python/sweep/released_lock.hpp"
#include "python/sweep/sweep_args.hpp"
#include "sweep/point_kernel_sweep.hpp"
#include "sweep/removal_diffusion_sweep.hpp"
#include "sweep/secondary_gamma_sweep.hpp"

namespace tessaro::py {

namespace {

// Runs evaluate(cancel) without the lock; None, or its error raised, or null with the exception of
// the signal handler that stopped it.
template <class F>
PyObject* run_points(F evaluate) {
  const int polls_signals = handles_signals();
  if (polls_signals < 0) return nullptr;
  Status status = ok_status();
  Cancel cancel;
  {
    ReleasedLock released(polls_signals == 1);
    cancel = released.cancel();
    status = evaluate(cancel);
  }
  if (was_interrupted(cancel)) return nullptr;
  if (!status) return raise_kernel_error(status.error());
  Py_RETURN_NONE;
}

// A sequence of source energies, each a float or a list of (energy_eV, weight) pairs.
bool to_energies(PyObject* obj, std::vector<EnergySpec>& out) {
  return to_vector(obj, out, [](PyObject* item, EnergySpec& spec) {
    return extract_energy_spec(item, "energy_ev must be a float or list of (energy_eV, weight) tuples", spec);
  });
}

// The arguments both sweep functions take, in their order.
struct SweepArgs {
  PyObject *layers = nullptr, *energies = nullptr, *geometries = nullptr, *models = nullptr, *axes = nullptr,
           *out = nullptr;
  const char* particle = nullptr;
  Py_ssize_t first = 0, last = 0;
};

// `format` is "OsOOOOnnO:" followed by the function's name.
bool parse_sweep_args(PyObject* args, const char* format, SweepArgs& a) {
  return PyArg_ParseTuple(args, format, &a.layers, &a.particle, &a.energies, &a.geometries, &a.models, &a.axes,
                          &a.first, &a.last, &a.out);
}

// The layers, the particle, the energies and then the geometries, which are left empty when they may
// be None and are.
bool to_shield_args(const SweepArgs& a, bool geometries_optional, std::vector<Layer>& layers, Particle& particle,
                    std::vector<EnergySpec>& energies, std::vector<std::string>& geometries) {
  return to_layers(a.layers, layers) && particle_from(a.particle, particle) && to_energies(a.energies, energies) &&
         ((geometries_optional && a.geometries == Py_None) || to_geometries(a.geometries, geometries));
}

// The models and the thickness axes, the grid they span with `geometries` geometries, the range of its
// points checked, and those points evaluated into the buffer without the lock.
template <class Sweep>
PyObject* run_sweep(const SweepArgs& a, Sweep& sweep, std::size_t geometries, std::size_t fields,
                    Status (*evaluate)(const Sweep&, std::size_t, std::size_t, std::span<double>, Cancel&)) {
  if (!to_models(a.models, sweep.models) || !to_thickness_axes(a.axes, sweep.layers.size(), sweep.grid.thickness))
    return nullptr;
  sweep.grid.energies = sweep.energies.size();
  sweep.grid.geometries = geometries;
  PointRange range;
  if (!check_range(sweep.grid, sweep.models.size(), a.first, a.last, a.out, fields, range)) return nullptr;
  return run_points(
      [&](Cancel& cancel) { return evaluate(sweep, range.first, range.last, range.out.values(), cancel); });
}

PyObject* point_kernel(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    SweepArgs a;
    if (!parse_sweep_args(args, "OsOOOOnnO:point_kernel", a)) return nullptr;
    PointKernelSweep sweep;
    if (!to_shield_args(a, true, sweep.layers, sweep.particle, sweep.energies, sweep.geometries)) return nullptr;
    const std::size_t geometries = a.geometries != Py_None ? sweep.geometries.size() : 1;
    return run_sweep(a, sweep, geometries, kPointKernelFields, evaluate_point_kernel_sweep);
  });
}

PyObject* secondary_gamma(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    SweepArgs a;
    if (!parse_sweep_args(args, "OsOOOOnnO:secondary_gamma", a)) return nullptr;
    SecondaryGammaSweep sweep;
    Particle particle = Particle::Neutron;
    std::vector<EnergySpec> energies;
    if (!to_shield_args(a, false, sweep.layers, particle, energies, sweep.geometries)) return nullptr;
    if (particle == Particle::Photon)
      return raise(PyExc_ValueError, "the secondary photon dose requires a neutron source");
    for (const EnergySpec& spec : energies) {
      if (spec.is_spectrum)
        return raise(PyExc_ValueError, "the secondary photon dose requires a monoenergetic source");
      sweep.energies.push_back(spec.energy_ev);
    }
    return run_sweep(a, sweep, sweep.geometries.size(), kSecondaryGammaFields, evaluate_secondary_gamma_sweep);
  });
}

// One photon build-up per layer: None (the default) or (kind, [floats]); or None for the default everywhere.
bool to_optional_models(PyObject* obj, std::size_t n_layers, std::vector<std::optional<BuildupModel>>& out) {
  if (obj == Py_None) return true;
  if (!to_vector(obj, out, [](PyObject* item, std::optional<BuildupModel>& model) {
        if (item == Py_None) return true;
        std::vector<BuildupModel> one;
        PyRef single = PyRef::steal(PyTuple_Pack(1, item));
        if (!single || !to_models(single.get(), one)) return false;
        model = std::move(one.front());
        return true;
      }))
    return false;
  if (out.size() != n_layers) {
    raise(PyExc_ValueError, "photon_buildup must give one build-up (or None) per layer: " + std::to_string(out.size()) +
                                " for " + std::to_string(n_layers) + " layers");
    return false;
  }
  return true;
}

PyObject* removal_diffusion(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    SweepArgs a;
    if (!parse_sweep_args(args, "OsOOOOnnO:removal_diffusion", a)) return nullptr;
    RemovalDiffusionSweep sweep;
    Particle particle = Particle::Neutron;
    if (!to_shield_args(a, false, sweep.layers, particle, sweep.energies, sweep.geometries)) return nullptr;
    if (particle == Particle::Photon)
      return raise(PyExc_ValueError, "the removal-diffusion estimate requires a neutron source");
    if (sweep.layers.empty()) return raise(PyExc_ValueError, "the removal-diffusion estimate needs at least one layer");
    if (!to_optional_models(a.models, sweep.layers.size(), sweep.photon_buildup) ||
        !to_thickness_axes(a.axes, sweep.layers.size(), sweep.grid.thickness))
      return nullptr;
    sweep.grid.energies = sweep.energies.size();
    sweep.grid.geometries = sweep.geometries.size();
    PointRange range;
    if (!check_range(sweep.grid, sweep.geometries.size(), a.first, a.last, a.out, kRemovalDiffusionFields, range))
      return nullptr;
    return run_points([&](Cancel& cancel) {
      return evaluate_removal_diffusion_sweep(sweep, range.first, range.last, range.out.values(), cancel);
    });
  });
}

PyMethodDef methods[] = {
    {"point_kernel", point_kernel, METH_VARARGS,
     "point_kernel(layers, particle, energies, geometries, models, axes, first, last, out)\n--\n\n"
     "Points [first, last) of a transmission, flux (geometries None) or dose grid into out: dose (NaN\n"
     "without geometries), flux, optical thickness, transmission fraction, build-up factor and distance\n"
     "per point."},
    {"secondary_gamma", secondary_gamma, METH_VARARGS,
     "secondary_gamma(layers, particle, energies, geometries, models, axes, first, last, out)\n--\n\n"
     "Points [first, last) of a secondary-gamma dose grid (a neutron source, monoenergetic) into out:\n"
     "neutron dose, secondary photon dose, total dose and distance per point."},
    {"removal_diffusion", removal_diffusion, METH_VARARGS,
     "removal_diffusion(layers, particle, energies, geometries, photon_buildup, axes, first, last, out)\n--\n\n"
     "Points [first, last) of a removal-diffusion grid (a neutron source) into out: neutron dose, fast\n"
     "and capture photon doses, secondary photon dose, total dose, absorptions and distance per point.\n"
     "photon_buildup is None or one (kind, [floats]) or None per layer."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "tessaro._sweep", "The per-point work of tessaro.sweep.", 0, methods,
    nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

}  // namespace tessaro::py

PyMODINIT_FUNC PyInit__sweep() {
  if (!tessaro::py::check_kernel_build(tessaro::py::module_def.m_name)) return nullptr;
  PyObject* module = PyModule_Create(&tessaro::py::module_def);
  if (!module) return nullptr;
  tessaro::py::PyRef owned = tessaro::py::PyRef::steal(module);
  if (PyModule_AddIntConstant(module, "POINT_KERNEL_FIELDS", tessaro::kPointKernelFields) < 0 ||
      PyModule_AddIntConstant(module, "SECONDARY_GAMMA_FIELDS", tessaro::kSecondaryGammaFields) < 0 ||
      PyModule_AddIntConstant(module, "REMOVAL_DIFFUSION_FIELDS", tessaro::kRemovalDiffusionFields) < 0)
    return nullptr;
  return owned.release();
}
