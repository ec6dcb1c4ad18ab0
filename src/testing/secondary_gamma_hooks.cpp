// Test hooks of the secondary-gamma dose: the cached and the plain-order calculation side by side, the
// individual terms of the plain order, and an in-kernel timing loop for the benchmark.
//
// A shield is given as plain data: a list of (thickness, material) with material None for a void
// layer or (composition dict, density, fraction type), built exactly as the Material and Layer
// constructors build them. A build-up model is (kind, params) as for evaluate_buildup.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "composition/material.hpp"
#include "point_kernel/buildup.hpp"
#include "point_kernel/shield.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/entry.hpp"
#include "python/frame/pyref.hpp"
#include "secondary_gamma/secondary_gamma.hpp"
#include "secondary_gamma/secondary_gamma_reference.hpp"
#include "testing/hook_args.hpp"

namespace tessaro::testing {

namespace {

using py::guard_call;
using py::PyRef;

// The common arguments: (layers, energy_ev, geometry, kind="none", params=None).
struct Problem {
  std::vector<Layer> layers;
  double energy_ev = 0.0;
  std::string geometry;
  BuildupModel model;
};

bool parse_problem(PyObject* args, const char* format, Problem& p, Py_ssize_t* extra = nullptr) {
  PyObject* layers_obj;
  const char* geometry;
  const char* kind = "none";
  PyObject* params = nullptr;
  const bool ok = extra ? PyArg_ParseTuple(args, format, &layers_obj, &p.energy_ev, &geometry, extra, &kind, &params)
                        : PyArg_ParseTuple(args, format, &layers_obj, &p.energy_ev, &geometry, &kind, &params);
  if (!ok) return false;
  p.geometry = geometry;
  std::vector<double> values;
  if (params && !py::to_double_vector(params, values)) return false;
  return to_layers(layers_obj, p.layers) && buildup_model_from(kind, values, p.model);
}

PyObject* result_tuple(const Result<SecondaryGammaResult>& r) {
  if (!r) return py::raise_kernel_error(r.error());
  return Py_BuildValue("(ddddd)", r->neutron_dose, r->secondary_photon_dose, r->total_dose, r->total_distance_cm,
                       r->source_strength);
}

// secondary_gamma(layers, energy_ev, geometry, kind="none", params=None)
//   -> (neutron, photon, total, distance, strength) by compute_secondary_gamma.
PyObject* t_secondary_gamma(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    Problem p;
    if (!parse_problem(args, "Ods|sO:secondary_gamma", p)) return nullptr;
    Cancel uninterrupted;
    return result_tuple(compute_secondary_gamma(p.layers, p.energy_ev, p.geometry, p.model, uninterrupted));
  });
}

// secondary_gamma_reference(...): the same by the plain order of operations.
PyObject* t_secondary_gamma_reference(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    Problem p;
    if (!parse_problem(args, "Ods|sO:secondary_gamma_reference", p)) return nullptr;
    return result_tuple(compute_secondary_gamma_reference(p.layers, p.energy_ev, p.geometry, p.model));
  });
}

// secondary_gamma_terms(...) -> [(layer, nuclide, is_continuum, photon_energy_ev, dose)] in the order
// the plain calculation adds them to the photon dose.
PyObject* t_secondary_gamma_terms(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    Problem p;
    if (!parse_problem(args, "Ods|sO:secondary_gamma_terms", p)) return nullptr;
    std::vector<SecondaryGammaTerm> terms;
    Result<SecondaryGammaResult> r =
        compute_secondary_gamma_reference(p.layers, p.energy_ev, p.geometry, p.model, &terms);
    if (!r) return py::raise_kernel_error(r.error());
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(terms.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < terms.size(); ++i) {
      const SecondaryGammaTerm& t = terms[i];
      PyObject* item = Py_BuildValue("(ns#Ndd)", static_cast<Py_ssize_t>(t.layer), t.nuclide.data(),
                                     static_cast<Py_ssize_t>(t.nuclide.size()), PyBool_FromLong(t.continuum),
                                     t.photon_energy_ev, t.dose);
      if (!item) return nullptr;
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
    }
    return list.release();
  });
}

// _bench_secondary_gamma(layers, energy_ev, geometry, n, kind="none", params=None)
//   -> {"cached": ns, "reference": ns} per call, timed inside the kernel.
PyObject* t_bench_secondary_gamma(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    Problem p;
    Py_ssize_t n = 0;
    if (!parse_problem(args, "Odsn|sO:_bench_secondary_gamma", p, &n)) return nullptr;
    if (n <= 0) return py::raise(PyExc_ValueError, "n must be > 0");
    auto time = [&](auto compute) -> double {
      double sink = 0.0;
      const auto t0 = std::chrono::steady_clock::now();
      for (Py_ssize_t i = 0; i < n; ++i) {
        Result<SecondaryGammaResult> r = compute(p.layers, p.energy_ev, p.geometry, p.model);
        if (r) sink += r->secondary_photon_dose;
      }
      const auto t1 = std::chrono::steady_clock::now();
      volatile double keep = sink;
      (void)keep;
      return std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(n);
    };
    const double cached = time([](auto&&... a) {
      Cancel uninterrupted;
      return compute_secondary_gamma(a..., uninterrupted);
    });
    const double reference = time([](auto&&... a) { return compute_secondary_gamma_reference(a...); });
    return Py_BuildValue("{s:d,s:d}", "cached", cached, "reference", reference);
  });
}

}  // namespace

}  // namespace tessaro::testing

extern "C" {
PyMethodDef tessaro_testing_secondary_gamma_methods[] = {
    {"secondary_gamma", tessaro::testing::t_secondary_gamma, METH_VARARGS, nullptr},
    {"secondary_gamma_reference", tessaro::testing::t_secondary_gamma_reference, METH_VARARGS, nullptr},
    {"secondary_gamma_terms", tessaro::testing::t_secondary_gamma_terms, METH_VARARGS, nullptr},
    {"_bench_secondary_gamma", tessaro::testing::t_bench_secondary_gamma, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
}  // extern "C"
