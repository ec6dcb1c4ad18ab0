// Test hooks of the point-kernel calculator: build-up model evaluation on plain parameters, and the raw
// photon attenuation and dose tables for reference implementations in tests and benchmarks.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <vector>

#include "data/tables.hpp"
#include "point_kernel/buildup.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/entry.hpp"
#include "testing/hook_args.hpp"

namespace tessaro::testing {

namespace {

using py::guard_call;

// evaluate_buildup(kind, params, tau): kind is "none", "linear", "polynomial", "taylor" or "constant";
// params the model's floats in factory order (the coefficients for a polynomial).
PyObject* t_evaluate_buildup(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    const char* kind_text;
    PyObject* params_obj;
    double tau;
    if (!PyArg_ParseTuple(args, "sOd:evaluate_buildup", &kind_text, &params_obj, &tau)) return nullptr;
    std::vector<double> p;
    if (!py::arg("params", py::to_double_vector(params_obj, p))) return nullptr;
    BuildupModel model;
    if (!buildup_model_from(kind_text, p, model)) return nullptr;
    return PyFloat_FromDouble(evaluate_buildup(model, tau));
  });
}

// photon_curve(element) -> (energies in eV, cross sections in barns per atom) or None.
PyObject* t_photon_curve(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    Text name;
    if (!PyArg_ParseTuple(args, "s#:photon_curve", &name.data, &name.size)) return nullptr;
    return curve_arrays(data::photon_curve(name.view()));
  });
}

// dose_curve(particle, geometry) -> (energies in eV, pSv cm^2) or None; the geometry as stored ("AP").
PyObject* t_dose_curve(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    const char* particle_text;
    Text geometry;
    if (!PyArg_ParseTuple(args, "ss#:dose_curve", &particle_text, &geometry.data, &geometry.size)) return nullptr;
    Particle particle = Particle::Neutron;
    if (!particle_from(particle_text, particle)) return nullptr;
    return curve_arrays(data::dose_curve(particle, geometry.view()));
  });
}

}  // namespace

}  // namespace tessaro::testing

extern "C" {
PyMethodDef tessaro_testing_point_kernel_methods[] = {
    {"evaluate_buildup", tessaro::testing::t_evaluate_buildup, METH_VARARGS, nullptr},
    {"photon_curve", tessaro::testing::t_photon_curve, METH_VARARGS, nullptr},
    {"dose_curve", tessaro::testing::t_dose_curve, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
}  // extern "C"
