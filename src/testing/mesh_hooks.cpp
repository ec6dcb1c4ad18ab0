// Test hooks of the weight-window planner: the importance function prepared once for many radii next
// to the plain one-call evaluation, and the skip-gate on its own.
//
// The shield, source and quantity are plain data:
//   layers   [(thickness, None | (composition dict, density, fraction type)), ...]
//   source   (particle, energy_ev | [(energy_ev, weight), ...])
//   quantity ("flux" | "dose" | "secondary_photon_dose", geometry)
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "composition/material.hpp"
#include "mesh/importance.hpp"
#include "mesh/importance_evaluator.hpp"
#include "mesh/weight_window_plan.hpp"
#include "point_kernel/shield.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/entry.hpp"
#include "python/frame/pyref.hpp"
#include "testing/hook_args.hpp"

namespace tessaro::testing {

namespace {

using py::guard_call;
using py::PyRef;

bool to_source(PyObject* obj, Source& out) {
  const char* particle;
  PyObject* energy;
  if (!PyArg_ParseTuple(obj, "sO:source", &particle, &energy)) return false;
  if (!particle_from(particle, out.particle)) return false;
  return py::extract_energy_spec(energy, "energy must be a float or list of (energy_eV, weight) tuples", out.energy);
}

bool to_quantity(PyObject* obj, Quantity& out) {
  const char* kind;
  const char* geometry;
  Py_ssize_t geometry_size;
  if (!PyArg_ParseTuple(obj, "ss#:quantity", &kind, &geometry, &geometry_size)) return false;
  const std::string_view k(kind);
  std::string g(geometry, static_cast<std::size_t>(geometry_size));
  if (k == "flux") out = flux_quantity();
  else if (k == "dose") out = dose_quantity(std::move(g));
  else if (k == "secondary_photon_dose") out = secondary_photon_dose_quantity(std::move(g));
  else {
    py::raise(PyExc_ValueError, "unknown quantity kind");
    return false;
  }
  return true;
}

// A float, or the error's message as a str.
PyObject* value_or_message(const Result<double>& r) {
  if (r) return PyFloat_FromDouble(*r);
  const std::string text = message(r.error());
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// importance_pairs(layers, source, quantity, radii) -> [(plain, prepared), ...]: per radius, the one-call
// evaluation and the evaluation by one evaluator prepared for all radii, taken in the given order.
PyObject* t_importance_pairs(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    PyObject *layers_obj, *source_obj, *quantity_obj, *radii_obj;
    if (!PyArg_ParseTuple(args, "OOOO:importance_pairs", &layers_obj, &source_obj, &quantity_obj, &radii_obj))
      return nullptr;
    std::vector<Layer> layers;
    Source source;
    Quantity quantity;
    std::vector<double> radii;
    if (!to_layers(layers_obj, layers) || !to_source(source_obj, source) || !to_quantity(quantity_obj, quantity) ||
        !py::to_double_vector(radii_obj, radii))
      return nullptr;
    Cancel uninterrupted;
    ImportanceEvaluator evaluator = *prepare_importance(layers, source, quantity, uninterrupted);
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(radii.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < radii.size(); ++i) {
      PyRef plain = PyRef::steal(value_or_message(importance_at(layers, source, quantity, radii[i], uninterrupted)));
      if (!plain) return nullptr;
      PyRef prepared = PyRef::steal(value_or_message(evaluate_importance(evaluator, radii[i], uninterrupted)));
      if (!prepared) return nullptr;
      PyObject* pair = PyTuple_Pack(2, plain.get(), prepared.get());
      if (!pair) return nullptr;
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), pair);
    }
    return list.release();
  });
}

// passes_skip_gate(tau_total, n_edges) -> bool
PyObject* t_passes_skip_gate(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    double tau;
    Py_ssize_t edges;
    if (!PyArg_ParseTuple(args, "dn:passes_skip_gate", &tau, &edges)) return nullptr;
    if (edges < 0) return py::raise(PyExc_ValueError, "n_edges must be >= 0");
    return PyBool_FromLong(passes_skip_gate(tau, static_cast<std::size_t>(edges)));
  });
}

}  // namespace

}  // namespace tessaro::testing

extern "C" {
PyMethodDef tessaro_testing_mesh_methods[] = {
    {"importance_pairs", tessaro::testing::t_importance_pairs, METH_VARARGS, nullptr},
    {"passes_skip_gate", tessaro::testing::t_passes_skip_gate, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
}
