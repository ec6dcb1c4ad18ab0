// tessaro._sweep: the per-point work of tessaro.sweep. Each function evaluates a range of the points of
// a grid (dose geometries x source energies x thicknesses of some layers) on a shield given as plain
// data, writing a fixed number of floats per point into a caller's float64 buffer. The interpreter
// lock is released while the points are computed, so threads may run ranges side by side.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <vector>

#include "python/frame/convert.hpp"
#include "python/frame/entry.hpp"
#include "python/frame/plain_shield.hpp"
#include "python/sweep/sweep_args.hpp"
#include "sweep/point_kernel_sweep.hpp"
#include "sweep/secondary_gamma_sweep.hpp"

namespace tessaro::py {

namespace {

// Releases the interpreter lock for its lifetime (also when an exception unwinds through it).
class ReleasedLock {
 public:
  ReleasedLock() : state_(PyEval_SaveThread()) {}
  ~ReleasedLock() { PyEval_RestoreThread(state_); }
  ReleasedLock(const ReleasedLock&) = delete;
  ReleasedLock& operator=(const ReleasedLock&) = delete;

 private:
  PyThreadState* state_;
};

// Runs evaluate() without the lock; None, or its error raised.
template <class F>
PyObject* run_points(F evaluate) {
  Status status = ok_status();
  {
    ReleasedLock released;
    status = evaluate();
  }
  if (!status) return raise_kernel_error(status.error());
  Py_RETURN_NONE;
}

// A sequence of source energies, each a float or a list of (energy_eV, weight) pairs.
bool to_energies(PyObject* obj, std::vector<EnergySpec>& out) {
  return to_vector(obj, out, [](PyObject* item, EnergySpec& spec) {
    return extract_energy_spec(item, "energy_ev must be a float or list of (energy_eV, weight) tuples", spec);
  });
}

PyObject* point_kernel(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    PyObject *layers_obj, *energies_obj, *geometries_obj, *models_obj, *axes_obj, *out_obj;
    const char* particle = nullptr;
    Py_ssize_t first = 0, last = 0;
    if (!PyArg_ParseTuple(args, "OsOOOOnnO:point_kernel", &layers_obj, &particle, &energies_obj, &geometries_obj,
                          &models_obj, &axes_obj, &first, &last, &out_obj))
      return nullptr;
    PointKernelSweep sweep;
    if (!to_layers(layers_obj, sweep.layers) || !particle_from(particle, sweep.particle)) return nullptr;
    if (!to_energies(energies_obj, sweep.energies)) return nullptr;
    const bool with_dose = geometries_obj != Py_None;
    if (with_dose && !to_geometries(geometries_obj, sweep.geometries)) return nullptr;
    if (!to_models(models_obj, sweep.models) ||
        !to_thickness_axes(axes_obj, sweep.layers.size(), sweep.grid.thickness))
      return nullptr;
    sweep.grid.energies = sweep.energies.size();
    sweep.grid.geometries = with_dose ? sweep.geometries.size() : 1;
    PointRange range;
    if (!check_range(sweep.grid, sweep.models.size(), first, last, out_obj, kPointKernelFields, range))
      return nullptr;
    return run_points([&] { return evaluate_point_kernel_sweep(sweep, range.first, range.last, range.out.values()); });
  });
}

PyObject* secondary_gamma(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    PyObject *layers_obj, *energies_obj, *geometries_obj, *models_obj, *axes_obj, *out_obj;
    const char* particle_text = nullptr;
    Py_ssize_t first = 0, last = 0;
    if (!PyArg_ParseTuple(args, "OsOOOOnnO:secondary_gamma", &layers_obj, &particle_text, &energies_obj,
                          &geometries_obj, &models_obj, &axes_obj, &first, &last, &out_obj))
      return nullptr;
    SecondaryGammaSweep sweep;
    Particle particle = Particle::Neutron;
    std::vector<EnergySpec> energies;
    if (!to_layers(layers_obj, sweep.layers) || !particle_from(particle_text, particle) ||
        !to_energies(energies_obj, energies) || !to_geometries(geometries_obj, sweep.geometries))
      return nullptr;
    if (particle == Particle::Photon)
      return raise(PyExc_ValueError, "the secondary photon dose requires a neutron source");
    for (const EnergySpec& spec : energies) {
      if (spec.is_spectrum)
        return raise(PyExc_ValueError, "the secondary photon dose requires a monoenergetic source");
      sweep.energies.push_back(spec.energy_ev);
    }
    if (!to_models(models_obj, sweep.models) ||
        !to_thickness_axes(axes_obj, sweep.layers.size(), sweep.grid.thickness))
      return nullptr;
    sweep.grid.energies = sweep.energies.size();
    sweep.grid.geometries = sweep.geometries.size();
    PointRange range;
    if (!check_range(sweep.grid, sweep.models.size(), first, last, out_obj, kSecondaryGammaFields, range))
      return nullptr;
    return run_points(
        [&] { return evaluate_secondary_gamma_sweep(sweep, range.first, range.last, range.out.values()); });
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
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "tessaro._sweep", "The per-point work of tessaro.sweep.", 0, methods,
    nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

}  // namespace tessaro::py

PyMODINIT_FUNC PyInit__sweep() {
  PyObject* module = PyModule_Create(&tessaro::py::module_def);
  if (!module) return nullptr;
  tessaro::py::PyRef owned = tessaro::py::PyRef::steal(module);
  if (PyModule_AddIntConstant(module, "POINT_KERNEL_FIELDS", tessaro::kPointKernelFields) < 0 ||
      PyModule_AddIntConstant(module, "SECONDARY_GAMMA_FIELDS", tessaro::kSecondaryGammaFields) < 0)
    return nullptr;
  return owned.release();
}
