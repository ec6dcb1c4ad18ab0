// Test hooks of the point-kernel calculator: build-up model evaluation on plain parameters, and the raw
// photon attenuation and dose tables for reference implementations in tests and benchmarks.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/tables.hpp"
#include "point_kernel/buildup.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/entry.hpp"
#include "python/frame/pyref.hpp"

namespace tessaro::testing {

namespace {

using py::guard_call;
using py::PyRef;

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
    const std::string_view kind(kind_text);
    const std::size_t wanted = kind == "none" ? 0 : kind == "linear" || kind == "constant" ? 1 : kind == "taylor" ? 3 : p.size();
    if (p.size() != wanted) return py::raise(PyExc_ValueError, "wrong number of parameters");
    BuildupModel model;
    if (kind == "none") model = BuildupModel::none();
    else if (kind == "linear") model = BuildupModel::linear(p[0]);
    else if (kind == "polynomial") model = BuildupModel::polynomial(p);
    else if (kind == "taylor") model = BuildupModel::taylor(p[0], p[1], p[2]);
    else if (kind == "constant") model = BuildupModel::constant(p[0]);
    else return py::raise(PyExc_ValueError, "unknown build-up model kind");
    return PyFloat_FromDouble(evaluate_buildup(model, tau));
  });
}

PyObject* float_list(std::span<const double> values) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < values.size(); ++i) {
    PyObject* item = PyFloat_FromDouble(values[i]);
    if (!item) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
  }
  return list.release();
}

// (grid, values) as two lists of floats, or None when the table has no such curve.
PyObject* curve_arrays(const std::optional<data::CurveView>& curve) {
  if (!curve) Py_RETURN_NONE;
  PyRef grid = PyRef::steal(float_list(curve->grid));
  if (!grid) return nullptr;
  PyRef values = PyRef::steal(float_list(curve->values));
  if (!values) return nullptr;
  return PyTuple_Pack(2, grid.get(), values.get());
}

// photon_curve(element) -> (energies in eV, cross sections in barns per atom) or None.
PyObject* t_photon_curve(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    const char* name;
    Py_ssize_t size;
    if (!PyArg_ParseTuple(args, "s#:photon_curve", &name, &size)) return nullptr;
    return curve_arrays(data::photon_curve(std::string_view(name, static_cast<std::size_t>(size))));
  });
}

// dose_curve(particle, geometry) -> (energies in eV, pSv cm^2) or None; the geometry as stored ("AP").
PyObject* t_dose_curve(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    const char* particle_text;
    const char* geometry;
    Py_ssize_t size;
    if (!PyArg_ParseTuple(args, "ss#:dose_curve", &particle_text, &geometry, &size)) return nullptr;
    const auto particle = parse_particle(particle_text);
    if (!particle) return py::raise(PyExc_ValueError, "particle must be 'neutron' or 'photon'");
    return curve_arrays(data::dose_curve(*particle, std::string_view(geometry, static_cast<std::size_t>(size))));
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
