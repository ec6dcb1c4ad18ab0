// Test hooks of the materials: formula tokens, key expansion, and the macroscopic coefficient of a
// material built with or without its resolution cache.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "composition/composition.hpp"
#include "composition/material.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/entry.hpp"
#include "testing/hook_args.hpp"

namespace tessaro::testing {

namespace {

using py::guard_call;

// Returns [(symbol, count), ...] for the formula. "s#" reads the length too, so embedded NULs
// reach the parser.
PyObject* t_parse_chemical_formula(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    Text text;
    if (!PyArg_ParseTuple(args, "s#:parse_chemical_formula", &text.data, &text.size)) return nullptr;
    const auto tokens = parse_chemical_formula(text.view());
    if (!tokens) return py::raise_kernel_error(tokens.error());
    return py::build_list(tokens->size(), [&](std::size_t i) {
      const FormulaToken& t = (*tokens)[i];
      // The explicit size means the symbol need not end with a NUL.
      return Py_BuildValue("(s#d)", t.symbol.data(), static_cast<Py_ssize_t>(t.symbol.size()), t.count);
    });
  });
}

// Returns [(nuclide, value), ...] for the key, raising the kernel error when it cannot be
// expanded.
PyObject* t_expand_composition_key(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    Text text;
    if (!PyArg_ParseTuple(args, "s#:expand_composition_key", &text.data, &text.size)) return nullptr;
    const auto contributions = expand_composition_key(text.view());
    if (!contributions) return py::raise_kernel_error(contributions.error());
    return py::build_list(contributions->size(), [&](std::size_t i) {
      const MassContribution& c = (*contributions)[i];
      return Py_BuildValue("(s#d)", c.nuclide.data(), static_cast<Py_ssize_t>(c.nuclide.size()), c.value);
    });
  });
}

// A material from [(key, fraction), ...], the fraction type and the density. `cached`: through
// make_material (checked, resolution cached); otherwise built field by field with no cache.
bool material_from(PyObject* items, const char* fraction, double density, bool cached, Material& out) {
  // Each item must be a (str, float) tuple. A non-tuple gets a conversion error and a wrong tuple
  // keeps PyArg_ParseTuple's error. The key is copied out of the Python string's buffer.
  std::vector<CompositionEntry> entries;
  if (!py::arg("composition", py::to_vector<CompositionEntry>(items, entries, [](PyObject* pair, CompositionEntry& e) {
        const char* key;
        Py_ssize_t size;
        if (!PyTuple_Check(pair)) return py::conversion_error(pair, "tuple");
        if (!PyArg_ParseTuple(pair, "s#d", &key, &size, &e.fraction)) return false;
        e.key.assign(key, static_cast<std::size_t>(size));
        return true;
      })))
    return false;
  // Built directly with a null last field, skipping make_material's checks, to measure the
  // coefficient without a cache.
  if (!cached) {
    out = Material{std::move(entries), fraction, density, nullptr};
    return true;
  }
  auto m = make_material(std::move(entries), fraction, density);
  if (!m) {
    py::raise_kernel_error(m.error());
    return false;
  }
  out = std::move(m).value();
  return true;
}

// macroscopic_coefficient(items, fraction, density, particle, energy_ev, cached)
PyObject* t_macroscopic_coefficient(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    PyObject* items;
    const char *fraction, *particle_text;
    double density, e;
    int cached;
    // "p" turns any truthy object into 0 or 1.
    if (!PyArg_ParseTuple(args, "Osdsdp:macroscopic_coefficient", &items, &fraction, &density, &particle_text, &e,
                          &cached))
      return nullptr;
    Material m;
    Particle particle = Particle::Neutron;
    // The particle's initial value is only a default for the out-parameter, and a failed
    // conversion returns before it is used.
    if (!material_from(items, fraction, density, cached != 0, m) || !particle_from(particle_text, particle))
      return nullptr;
    // A refused coefficient becomes a Python exception through raise_kernel_error.
    const auto mu = macroscopic_coefficient(&m, particle, e);
    if (!mu) return py::raise_kernel_error(mu.error());
    return PyFloat_FromDouble(*mu);
  });
}

// _bench_macroscopic_coefficient(items, fraction, density, particle, energies, n, cached): ns per call
// over n calls cycling through the energies.
PyObject* t_bench_macroscopic_coefficient(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    PyObject *items, *energies_obj;
    const char *fraction, *particle_text;
    double density;
    Py_ssize_t n;
    int cached;
    if (!PyArg_ParseTuple(args, "OsdsOnp:_bench_macroscopic_coefficient", &items, &fraction, &density,
                          &particle_text, &energies_obj, &n, &cached))
      return nullptr;
    Material m;
    Particle particle = Particle::Neutron;
    std::vector<double> energies;
    if (!material_from(items, fraction, density, cached != 0, m) || !particle_from(particle_text, particle) ||
        !py::arg("energies", py::to_double_vector(energies_obj, energies)))
      return nullptr;
    // Guards the division by n and the modulo by energies.size() below.
    if (n <= 0 || energies.empty()) return py::raise(PyExc_ValueError, "need n > 0 and some energies");
    // Summing each result uses the calls' values, and a failed lookup is still timed but adds
    // nothing.
    double sink = 0.0;
    const auto t0 = std::chrono::steady_clock::now();
    for (Py_ssize_t i = 0; i < n; ++i) {
      // Cycles through the energies; with 3 energies, call i uses energy i % 3.
      const auto mu = macroscopic_coefficient(&m, particle, energies[static_cast<std::size_t>(i) % energies.size()]);
      if (mu) sink += *mu;
    }
    const auto t1 = std::chrono::steady_clock::now();
    // The volatile store keeps the sum, and with it the loop, from being discarded.
    volatile double keep = sink;
    (void)keep;
    // Average nanoseconds per call: the whole loop's duration divided by n.
    return PyFloat_FromDouble(std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(n));
  });
}

}  // namespace

}  // namespace tessaro::testing

extern "C" {
// The hooks' method table, ended by an all-null entry and declared extern "C" so its name is not
// mangled. None of the entries has a docstring.
PyMethodDef tessaro_testing_material_methods[] = {
    {"parse_chemical_formula", tessaro::testing::t_parse_chemical_formula, METH_VARARGS, nullptr},
    {"expand_composition_key", tessaro::testing::t_expand_composition_key, METH_VARARGS, nullptr},
    {"macroscopic_coefficient", tessaro::testing::t_macroscopic_coefficient, METH_VARARGS, nullptr},
    {"_bench_macroscopic_coefficient", tessaro::testing::t_bench_macroscopic_coefficient, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
}  // extern "C"
