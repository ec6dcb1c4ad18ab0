// The module's entry point and the registration of its classes and functions.
#include "python/frame/kernel_check.hpp"
#include "python/frame/pyref.hpp"
#include "python/registry.hpp"

namespace tessaro::py {
namespace {

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "tessaro_core", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};
PyObject* module_object = nullptr;

// Registration order is part of the interface: classes first, then functions.
using ClassGetter = PyTypeObject* (*)();
struct ClassEntry {
  const char* name;
  ClassGetter get;
};
const ClassEntry kClasses[] = {
    {"Material", material_class},
    {"Layer", layer_class},
    {"CalcResult", calc_result_class},
    {"BuildupModel", buildup_model_class},
    {"SecondaryGammaResult", secondary_gamma_result_class},
    {"Source", source_class},
    {"BuildupResult", buildup_result_class},
    {"InterpolationResult", interpolation_result_class},
    {"BuildupFit", buildup_fit_class},
    {"Quantity", quantity_class},
    {"WeightWindowPlan", weight_window_plan_class},
    {"GridDiagnostics", grid_diagnostics_class},
};
PyMethodDef* const kFunctions[] = {
    &calculate_neutron_transmission_fraction_def,
    &calculate_photon_transmission_fraction_def,
    &calculate_neutron_uncollided_flux_def,
    &calculate_photon_uncollided_flux_def,
    &calculate_neutron_dose_rate_def,
    &calculate_photon_dose_rate_def,
    &calculate_secondary_photon_dose_def,
    &calculate_transmission_def,
    &calculate_flux_def,
    &calculate_dose_def,
    &build_radial_grid_def,
    &importance_at_def,
    &auto_energy_bounds_def,
    &build_weight_windows_maybe_def,
    &grid_diagnostics_def,
};

// Appends the name to __all__ (creating it on first use), then sets the attribute.
bool add_to_module(PyObject* module, const char* name, PyObject* value) {
  PyObject* all = PyDict_GetItemString(PyModule_GetDict(module), "__all__");  // borrowed
  PyRef created;
  if (!all) {
    created = PyRef::steal(PyList_New(0));
    if (!created || PyModule_AddObject(module, "__all__", created.get()) < 0) return false;
    all = created.release();  // PyModule_AddObject took the reference
  }
  PyRef text = PyRef::steal(PyUnicode_FromString(name));
  if (!text || PyList_Append(all, text.get()) < 0) return false;
  return PyObject_SetAttrString(module, name, value) == 0;
}

PyObject* build_module() {
  PyRef module = PyRef::steal(PyModule_Create(&module_def));
  if (!module) return nullptr;
  for (const ClassEntry& c : kClasses) {
    PyTypeObject* type = c.get();
    if (!type || !add_to_module(module.get(), c.name, reinterpret_cast<PyObject*>(type))) return nullptr;
  }
  PyRef module_name = PyRef::steal(PyUnicode_FromString(module_def.m_name));
  if (!module_name) return nullptr;
  for (PyMethodDef* def : kFunctions) {
    PyRef fn = PyRef::steal(PyCFunction_NewEx(def, nullptr, module_name.get()));
    if (!fn || !add_to_module(module.get(), def->ml_name, fn.get())) return nullptr;
  }
  return module.release();
}

// The current thread state, or null. Unlike PyGILState_Check, this sees the state of whichever
// interpreter runs the import, a sub-interpreter included. Before 3.12 it is the state of the thread
// that holds the process-wide lock, which is the importing thread whenever the import machinery calls.
PyThreadState* current_thread_state() {
#if PY_VERSION_HEX >= 0x030D0000
  return PyThreadState_GetUnchecked();
#else
  return _PyThreadState_UncheckedGet();
#endif
}

PyObject* refuse_interpreter() {
  PyErr_SetString(PyExc_ImportError,
                  "tessaro_core does not support sub-interpreters: it can only be loaded in the main "
                  "interpreter of the process");
  return nullptr;
}

PyObject* init_module() {
  if (!check_kernel_build(module_def.m_name)) return nullptr;
  // The module object and the class objects live for the whole process, so they belong to the main
  // interpreter: a sub-interpreter is refused even when it is the first to import, as the objects it
  // created would outlive it.
  if (PyInterpreterState_Get() != PyInterpreterState_Main()) return refuse_interpreter();
  if (module_object) {
    Py_INCREF(module_object);
    return module_object;
  }
  PyObject* module = build_module();
  if (!module) return nullptr;
  module_object = module;
  Py_INCREF(module_object);  // the stored reference lives for the life of the process
  return module;
}

}  // namespace
}  // namespace tessaro::py

extern "C" __attribute__((visibility("default"))) PyObject* PyInit_tessaro_core() {
  // The import machinery calls in holding the lock; only a caller without a thread state takes it here.
  if (tessaro::py::current_thread_state()) return tessaro::py::init_module();
  const PyGILState_STATE state = PyGILState_Ensure();
  PyObject* module = tessaro::py::init_module();
  PyGILState_Release(state);
  return module;
}
