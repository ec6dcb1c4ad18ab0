// tessaro_core_testing: a test-only extension module (built with -DTESSARO_TESTING=ON) that exposes
// internal operations of the kernel to the Python tests. It is not part of the public module.
//
// Adding hooks: write src/testing/NAME_hooks.cpp defining
//
//     extern "C" {
//     PyMethodDef tessaro_testing_NAME_methods[] = {
//         {"my_hook", my_hook, METH_VARARGS, nullptr},
//         {nullptr, nullptr, 0, nullptr},
//     };
//     }
//
// (the braces keep the table a definition: `extern "C" PyMethodDef t[] = {...};` without them draws
// an "initialized and declared 'extern'" warning)
// (plain CPython: METH_VARARGS with PyArg_ParseTuple is fine; run the body inside py::guard_call and
// raise a KernelError with py::raise_kernel_error), then add `X(NAME)` to TESSARO_TESTING_HOOKS below.
// Every listed table is added to the module; names must not repeat across tables.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <ctime>
#include <vector>

#include "data/lookup.hpp"
#include "data/tables.hpp"
#include "format.hpp"
#include "interpolation/log_log.hpp"
#include "nuclide_data/nuclide_data.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/entry.hpp"
#include "python/frame/kernel_check.hpp"
#include "python/frame/pyref.hpp"
#include "testing/hook_args.hpp"

// The hook tables of the other files, one X(NAME) each.
#define TESSARO_TESTING_HOOKS(X) X(point_kernel) X(secondary_gamma) X(material) X(mesh)

// X-macro step: each name listed in TESSARO_TESTING_HOOKS becomes one extern "C" declaration of an
// unsized PyMethodDef array, so X(mesh) declares tessaro_testing_mesh_methods. The C linkage and
// the exact name must match the definition in the hook file, or the link fails. The table's length
// comes from its own null sentinel, not from this declaration.
#define TESSARO_DECLARE_HOOKS(NAME) extern "C" PyMethodDef tessaro_testing_##NAME##_methods[];
TESSARO_TESTING_HOOKS(TESSARO_DECLARE_HOOKS)

namespace tessaro::testing {

namespace {

using py::guard_call;
using py::PyRef;

using py::build_list;
using py::to_py_float;
using py::to_py_list;
using py::to_py_str;

// ---- interpolation and lookups ----

PyObject* t_log_log_interpolate(PyObject*, PyObject* args) {
  // Each hook's body runs inside guard_call, and any path that returns nullptr has already set a
  // Python error. On a parse failure that error comes from PyArg_ParseTuple.
  return guard_call([&]() -> PyObject* {
    PyObject *grid_obj, *values_obj;
    double x;
    if (!PyArg_ParseTuple(args, "OOd:log_log_interpolate", &grid_obj, &values_obj, &x)) return nullptr;
    std::vector<double> grid, values;
    if (!py::arg("grid", py::to_double_vector(grid_obj, grid))) return nullptr;
    if (!py::arg("values", py::to_double_vector(values_obj, values))) return nullptr;
    // The length check comes after both conversions and before interpolation, so a grid and a
    // value list of different lengths are never paired point by point.
    if (grid.size() != values.size()) return py::raise(PyExc_ValueError, "grid and values differ in length");
    const auto y = log_log_interpolate(grid, values, x);
    // An empty result from log_log_interpolate becomes Python None rather than an exception, so
    // tests can probe points where the curve gives no value.
    if (!y) Py_RETURN_NONE;
    return PyFloat_FromDouble(*y);
  });
}

// log_log_interpolate at each of xs on one curve: a list of floats and Nones.
PyObject* t_log_log_interpolate_many(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    PyObject *grid_obj, *values_obj, *xs_obj;
    if (!PyArg_ParseTuple(args, "OOO:log_log_interpolate_many", &grid_obj, &values_obj, &xs_obj)) return nullptr;
    std::vector<double> grid, values, xs;
    if (!py::arg("grid", py::to_double_vector(grid_obj, grid))) return nullptr;
    if (!py::arg("values", py::to_double_vector(values_obj, values))) return nullptr;
    if (!py::arg("xs", py::to_double_vector(xs_obj, xs))) return nullptr;
    if (grid.size() != values.size()) return py::raise(PyExc_ValueError, "grid and values differ in length");
    // Each of the xs gets one list slot. Inside the lambda, Py_RETURN_NONE returns a new reference
    // to None from the lambda only, so a point with no value yields None and the rest of the list
    // is still built.
    return build_list(xs.size(), [&](std::size_t i) -> PyObject* {
      const auto y = log_log_interpolate(grid, values, xs[i]);
      if (!y) Py_RETURN_NONE;
      return PyFloat_FromDouble(*y);
    });
  });
}

PyObject* t_nuclide_removal_xs(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    Text name;
    double e;
    // "s#" gives a pointer and an explicit length, so the name reaches the lookup as a view
    // without its own copy or a terminating NUL.
    if (!PyArg_ParseTuple(args, "s#d:nuclide_removal_xs", &name.data, &name.size, &e)) return nullptr;
    return to_py_float(nuclide_removal_xs(name.view(), e));
  });
}

PyObject* t_element_photon_xs(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    Text name;
    double e;
    if (!PyArg_ParseTuple(args, "s#d:element_photon_xs", &name.data, &name.size, &e)) return nullptr;
    return to_py_float(element_photon_xs(name.view(), e));
  });
}

PyObject* t_dose_coefficient(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    Text geometry, particle;
    double e;
    if (!PyArg_ParseTuple(args, "s#s#d:dose_coefficient", &geometry.data, &geometry.size, &particle.data,
                          &particle.size, &e))
      return nullptr;
    // Neutron is only an initial value: particle_from either overwrites it or returns false, and a
    // false return ends the call with nullptr.
    Particle p = Particle::Neutron;
    if (!particle_from(particle.view(), p)) return nullptr;
    // The geometry string goes to dose_coefficient as given. Only the particle name is converted
    // here.
    return to_py_float(dose_coefficient(geometry.view(), p, e));
  });
}

PyObject* t_secondary_gamma_lines(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    Text name;
    double e;
    if (!PyArg_ParseTuple(args, "s#d:secondary_gamma_lines", &name.data, &name.size, &e)) return nullptr;
    const auto lines = secondary_gamma_lines(name.view(), e);
    // Each stored line becomes one (energy_ev, xs_barn) pair, in the order secondary_gamma_lines
    // returns them.
    return build_list(lines.size(),
                      [&](std::size_t i) { return Py_BuildValue("(dd)", lines[i].energy_ev, lines[i].xs_barn); });
  });
}

PyObject* t_secondary_gamma_continuum(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    Text name;
    double e;
    if (!PyArg_ParseTuple(args, "s#d:secondary_gamma_continuum", &name.data, &name.size, &e)) return nullptr;
    const auto components = secondary_gamma_continuum(name.view(), e);
    return build_list(components.size(), [&](std::size_t i) -> PyObject* {
      // The grid and density lists are held in PyRefs because Py_BuildValue's "O" adds its own
      // reference. The tuple then owns both lists, and the PyRefs drop theirs on every return
      // path, including the nullptr ones.
      PyRef grid = PyRef::steal(to_py_list(components[i].energy_ev));
      if (!grid) return nullptr;
      PyRef density = PyRef::steal(to_py_list(components[i].density));
      if (!density) return nullptr;
      return Py_BuildValue("(OOd)", grid.get(), density.get(), components[i].xs_barn);
    });
  });
}

// (first energy, last energy, points) of a table's curve, or None: lets tests use the real bounds.
PyObject* curve_info(const std::optional<data::CurveView>& c) {
  // A name with no curve gives None instead of raising, so tests can tell an absent key from a
  // present one.
  if (!c) Py_RETURN_NONE;
  // Reports (first grid energy, last grid energy, point count), e.g. a three-point grid 1e-5, 1.0,
  // 2e7 gives (1e-5, 2e7, 3).
  return Py_BuildValue("(ddn)", c->grid.front(), c->grid.back(), static_cast<Py_ssize_t>(c->grid.size()));
}

PyObject* t_neutron_curve_info(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    Text name;
    if (!PyArg_ParseTuple(args, "s#:neutron_curve_info", &name.data, &name.size)) return nullptr;
    return curve_info(data::neutron_curve(name.view()));
  });
}

PyObject* t_photon_curve_info(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    Text name;
    if (!PyArg_ParseTuple(args, "s#:photon_curve_info", &name.data, &name.size)) return nullptr;
    return curve_info(data::photon_curve(name.view()));
  });
}

// (grid, values) of the neutron or photon curve of a key, or None.
PyObject* t_curve_arrays(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    Text table, name;
    if (!PyArg_ParseTuple(args, "s#s#:curve_arrays", &table.data, &table.size, &name.data, &name.size)) return nullptr;
    std::optional<data::CurveView> c;
    // Only "neutron" and "photon" pick a table; any other name raises ValueError before a lookup.
    // A missing key leaves c empty, and curve_arrays is handed that empty optional.
    if (table.view() == "neutron") c = data::neutron_curve(name.view());
    else if (table.view() == "photon") c = data::photon_curve(name.view());
    else return py::raise(PyExc_ValueError, "no such table");
    return curve_arrays(c);
  });
}

// (incident grid first, last, points, lines, continuum components) of a secondary-gamma record, or None.
PyObject* t_secondary_gamma_info(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    Text name;
    if (!PyArg_ParseTuple(args, "s#:secondary_gamma_info", &name.data, &name.size)) return nullptr;
    const auto rec = data::secondary_gamma_record(name.view());
    if (!rec) Py_RETURN_NONE;
    // A record with an empty incident grid has no front or back, so both bounds are reported as
    // 0.0 instead of reading the empty vector. The counts are still reported as stored.
    const bool lines = !rec->incident_grid.empty();
    return Py_BuildValue("(ddnnn)", lines ? rec->incident_grid.front() : 0.0, lines ? rec->incident_grid.back() : 0.0,
                         static_cast<Py_ssize_t>(rec->incident_grid.size()), static_cast<Py_ssize_t>(rec->n_lines()),
                         static_cast<Py_ssize_t>(rec->n_continuum));
  });
}

// The keys of a table ("neutron", "photon", "dose_neutron", "dose_photon", "secondary_gamma") in stored order.
PyObject* t_table_keys(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    Text name;
    if (!PyArg_ParseTuple(args, "s#:table_keys", &name.data, &name.size)) return nullptr;
    const std::string_view n = name.view();
    data::TableId id;
    // Maps the five table names onto data::TableId; any other name raises ValueError, so id is
    // never used unset.
    if (n == "neutron") id = data::TableId::NeutronRemoval;
    else if (n == "photon") id = data::TableId::PhotonXs;
    else if (n == "dose_neutron") id = data::TableId::NeutronDose;
    else if (n == "dose_photon") id = data::TableId::PhotonDose;
    else if (n == "secondary_gamma") id = data::TableId::SecondaryGamma;
    else return py::raise(PyExc_ValueError, "no such table");
    // Keys are fetched by index from 0 to table_size(id) - 1, which keeps the table's stored order
    // in the list.
    return build_list(data::table_size(id), [&](std::size_t i) { return to_py_str(data::table_key(id, i)); });
  });
}

// Continuum component i of a nuclide as stored: (incident grid, xs, [(incident energy, energies, pdf)]).
PyObject* t_secondary_gamma_component(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    Text name;
    Py_ssize_t index;
    if (!PyArg_ParseTuple(args, "s#n:secondary_gamma_component", &name.data, &name.size, &index)) return nullptr;
    const auto rec = data::secondary_gamma_record(name.view());
    // The index is checked as signed before the size_t cast. A negative index such as -1 would
    // otherwise wrap to a huge value, so it is rejected first. A missing record and an index at or
    // past n_continuum raise the same IndexError.
    if (!rec || index < 0 || static_cast<std::size_t>(index) >= rec->n_continuum)
      return py::raise(PyExc_IndexError, "no such continuum component");
    const data::ContinuumView c = rec->continuum_component(static_cast<std::size_t>(index));
    // Each spectrum becomes (incident energy, energies, pdf); the two lists are PyRef-held so the
    // "O" references leave the tuple as sole owner.
    PyRef spectra = PyRef::steal(build_list(c.n_spectra, [&](std::size_t k) -> PyObject* {
      const data::SpectrumView sv = c.spectrum(k);
      PyRef energies = PyRef::steal(to_py_list(sv.energy_ev));
      if (!energies) return nullptr;
      PyRef pdf = PyRef::steal(to_py_list(sv.pdf));
      if (!pdf) return nullptr;
      return Py_BuildValue("(dOO)", sv.incident_energy_ev, energies.get(), pdf.get());
    }));
    // spectra is checked before the grid and xs lists are built, so a failure in any spectrum ends
    // the call before more objects are made.
    if (!spectra) return nullptr;
    PyRef grid = PyRef::steal(to_py_list(c.incident_grid));
    if (!grid) return nullptr;
    PyRef xs = PyRef::steal(to_py_list(c.xs_barn));
    if (!xs) return nullptr;
    return Py_BuildValue("(OOO)", grid.get(), xs.get(), spectra.get());
  });
}

// Line i of a nuclide as stored: (line energy, values on the incident grid).
PyObject* t_secondary_gamma_line(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    Text name;
    Py_ssize_t index;
    if (!PyArg_ParseTuple(args, "s#n:secondary_gamma_line", &name.data, &name.size, &index)) return nullptr;
    const auto rec = data::secondary_gamma_record(name.view());
    // Same signed-then-unsigned bounds check as for continuum components, here against n_lines().
    // For example, with two lines only 0 and 1 pass.
    if (!rec || index < 0 || static_cast<std::size_t>(index) >= rec->n_lines())
      return py::raise(PyExc_IndexError, "no such line");
    PyRef grid = PyRef::steal(to_py_list(rec->incident_grid));
    if (!grid) return nullptr;
    PyRef values = PyRef::steal(to_py_list(rec->line(static_cast<std::size_t>(index))));
    if (!values) return nullptr;
    // line_energies is indexed with the index just checked against n_lines(), and its values run
    // along the record's incident grid.
    return Py_BuildValue("(dOO)", rec->line_energies[static_cast<std::size_t>(index)], grid.get(), values.get());
  });
}

// Registered as METH_NOARGS, so the second argument is unused. The dict holds counts for the
// neutron, photon and secondary-gamma tables only, and has no dose tables.
PyObject* t_table_sizes(PyObject*, PyObject*) {
  return guard_call([&]() -> PyObject* {
    return Py_BuildValue("{s:n,s:n,s:n}", "neutron", static_cast<Py_ssize_t>(data::neutron_curve_count()), "photon",
                         static_cast<Py_ssize_t>(data::photon_curve_count()), "secondary_gamma",
                         static_cast<Py_ssize_t>(data::secondary_gamma_record_count()));
  });
}

// ---- name services ----

PyObject* t_nuclide_atomic_mass(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    Text name;
    if (!PyArg_ParseTuple(args, "s#:nuclide_atomic_mass", &name.data, &name.size)) return nullptr;
    return to_py_float(nuclide_atomic_mass(name.view()));
  });
}

PyObject* t_natural_isotopes(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    Text name;
    if (!PyArg_ParseTuple(args, "s#:natural_isotopes", &name.data, &name.size)) return nullptr;
    const auto isotopes = natural_isotopes(name.view());
    // A failed isotope lookup is raised as KernelError with the kernel's own error, not as an
    // empty list.
    if (!isotopes) return py::raise_kernel_error(isotopes.error());
    return build_list(isotopes->size(), [&](std::size_t i) {
      const Isotope& iso = (*isotopes)[i];
      // Each isotope becomes (nuclide name, atom fraction); "s#" passes the name's length, so the
      // name's bytes need no trailing NUL.
      return Py_BuildValue("(s#d)", iso.nuclide.data(), static_cast<Py_ssize_t>(iso.nuclide.size()), iso.atom_fraction);
    });
  });
}

PyObject* t_element_of_nuclide(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    Text name;
    if (!PyArg_ParseTuple(args, "s#:element_of_nuclide", &name.data, &name.size)) return nullptr;
    return to_py_str(element_of_nuclide(name.view()));
  });
}

PyObject* t_is_known_nuclide(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    Text name;
    if (!PyArg_ParseTuple(args, "s#:is_known_nuclide", &name.data, &name.size)) return nullptr;
    // Gives a bool, not an exception, for unknown names, so tests can check membership directly.
    return PyBool_FromLong(is_known_nuclide(name.view()));
  });
}

PyObject* t_is_known_element(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    Text name;
    if (!PyArg_ParseTuple(args, "s#:is_known_element", &name.data, &name.size)) return nullptr;
    return PyBool_FromLong(is_known_element(name.view()));
  });
}

PyObject* t_atomic_number(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    Text name;
    if (!PyArg_ParseTuple(args, "s#:atomic_number", &name.data, &name.size)) return nullptr;
    // The atomic number comes back as a Python int; element_symbol below takes an int for the
    // reverse lookup.
    return PyLong_FromLong(atomic_number(name.view()));
  });
}

PyObject* t_element_symbol(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    int z;
    if (!PyArg_ParseTuple(args, "i:element_symbol", &z)) return nullptr;
    // The integer z goes straight to element_symbol; the benchmark below calls it for z from 1 to
    // 118.
    return to_py_str(element_symbol(z));
  });
}

// ---- formats ----

PyObject* t_format_float(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    double x;
    if (!PyArg_ParseTuple(args, "d:format_float", &x)) return nullptr;
    // Returns format_float's text as a Python str, so tests can compare the exact characters the
    // kernel writes.
    return to_py_str(format_float(x));
  });
}

PyObject* t_format_float_list_item(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    double x;
    if (!PyArg_ParseTuple(args, "d:format_float_list_item", &x)) return nullptr;
    return to_py_str(format_float_list_item(x));
  });
}

PyObject* t_format_sci3(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    double x;
    if (!PyArg_ParseTuple(args, "d:format_sci3", &x)) return nullptr;
    return to_py_str(format_sci3(x));
  });
}

PyObject* t_format_fixed(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    double x;
    int decimals;
    if (!PyArg_ParseTuple(args, "di:format_fixed", &x, &decimals)) return nullptr;
    // decimals is passed through unchanged from the Python int.
    return to_py_str(format_fixed(x, decimals));
  });
}

PyObject* t_quote_string(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    Text text;
    if (!PyArg_ParseTuple(args, "s#:quote_string", &text.data, &text.size)) return nullptr;
    // The text is passed by pointer and length, so embedded characters reach quote_string as
    // given.
    return to_py_str(quote_string(text.view()));
  });
}

// ---- lookup timing, for benchmarks/bench_lookups.py ----

// CPU time of this thread: on a shared machine, time spent descheduled is not the lookup's.
double thread_cpu_ns() {
  // Thread CPU time in nanoseconds: seconds times 1e9 plus the nanosecond part, as a double so the
  // benchmark can subtract and divide freely.
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Runs n lookups of each kind over fixed pseudo-random (name, energy) pairs inside the kernel and
// returns {"nuclide_removal_xs": ns, "element_photon_xs": ns} per lookup.
PyObject* t_bench_lookups(PyObject*, PyObject* args) {
  return guard_call([&]() -> PyObject* {
    Py_ssize_t n;
    if (!PyArg_ParseTuple(args, "n:_bench_lookups", &n)) return nullptr;
    // n must be positive because the loop count divides the total time. For n = 0 the per-lookup
    // time would be 0/0.
    if (n <= 0) return py::raise(PyExc_ValueError, "n must be > 0");

    struct Query {
      std::string_view name;
      double energy_ev;
    };
    // A fixed starting state means every run times the same query sequence, so results can be
    // compared between runs.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    // One 64-bit linear congruential step per call, with unsigned wraparound modulo 2^64. The top
    // 53 bits (state >> 11) are scaled by 2^-53, so the result lies in [0, 1) and never reaches 1.
    auto uniform = [&state] {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      return static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
    };
    // Nuclides and elements of natural materials, energies log-uniform over the common range.
    std::vector<Query> neutron, photon;
    // Elements whose natural_isotopes lookup fails are skipped entirely, so they appear in neither
    // query list.
    for (int z = 1; z <= 118; ++z) {
      const auto isotopes = natural_isotopes(element_symbol(z));
      if (!isotopes) continue;
      for (const Isotope& iso : *isotopes)
        if (data::neutron_curve(iso.nuclide)) neutron.push_back({iso.nuclide, 0.0});
      photon.push_back({element_symbol(z), 0.0});
    }
    std::vector<Query> nq, pq;
    // Builds 4096 queries of each kind, and the timing loop cycles through them. Each pick index
    // stays in range because uniform() < 1, so it is at most size - 1.
    for (int i = 0; i < 4096; ++i) {
      // Neutron energies are log-uniform from 1e-5 to 2e7 eV: u = 0.5 gives 1e-5 * sqrt(2e12),
      // about 14.1 eV.
      nq.push_back({neutron[static_cast<std::size_t>(uniform() * static_cast<double>(neutron.size()))].name,
                    1e-5 * std::pow(2e12, uniform())});
      // Photon energies are log-uniform from 1e3 to 1e10 eV: u = 0.5 gives 1e3 * sqrt(1e7), about
      // 3.16e6 eV.
      pq.push_back({photon[static_cast<std::size_t>(uniform() * static_cast<double>(photon.size()))].name,
                    1e3 * std::pow(1e7, uniform())});
    }

    // Both kinds share one loop, so the per-lookup numbers differ only in the lookup called. The
    // queries are built before t0, so building them is not timed.
    auto time = [n](const std::vector<Query>& queries, auto lookup) {
      double sink = 0.0;
      const double t0 = thread_cpu_ns();
      for (Py_ssize_t i = 0; i < n; ++i) {
        // Masking with 4095 cycles through the 4096 queries without a division, e.g. i = 4097 uses
        // query 1. This works only because the count is a power of two.
        const Query& q = queries[static_cast<std::size_t>(i) & 4095];
        const Result<double> r = lookup(q.name, q.energy_ev);
        if (r) sink += *r;
      }
      const double t1 = thread_cpu_ns();
      // Summing the results into a volatile keeps the lookups from being optimized away as unused.
      volatile double keep = sink;
      (void)keep;
      return (t1 - t0) / static_cast<double>(n);
    };
    // The neutron queries go to nuclide_removal_xs and the photon queries to element_photon_xs,
    // each timed separately under its own dict key.
    const double neutron_ns = time(nq, [](std::string_view s, double e) { return nuclide_removal_xs(s, e); });
    const double photon_ns = time(pq, [](std::string_view s, double e) { return element_photon_xs(s, e); });
    return Py_BuildValue("{s:d,s:d}", "nuclide_removal_xs", neutron_ns, "element_photon_xs", photon_ns);
  });
}

// The module's own table; it ends with the null sentinel that PyModule_AddFunctions uses to find
// the end.
PyMethodDef data_methods[] = {
    {"log_log_interpolate", t_log_log_interpolate, METH_VARARGS, nullptr},
    {"log_log_interpolate_many", t_log_log_interpolate_many, METH_VARARGS, nullptr},
    {"nuclide_removal_xs", t_nuclide_removal_xs, METH_VARARGS, nullptr},
    {"element_photon_xs", t_element_photon_xs, METH_VARARGS, nullptr},
    {"dose_coefficient", t_dose_coefficient, METH_VARARGS, nullptr},
    {"secondary_gamma_lines", t_secondary_gamma_lines, METH_VARARGS, nullptr},
    {"secondary_gamma_continuum", t_secondary_gamma_continuum, METH_VARARGS, nullptr},
    {"neutron_curve_info", t_neutron_curve_info, METH_VARARGS, nullptr},
    {"photon_curve_info", t_photon_curve_info, METH_VARARGS, nullptr},
    {"secondary_gamma_info", t_secondary_gamma_info, METH_VARARGS, nullptr},
    {"table_sizes", t_table_sizes, METH_NOARGS, nullptr},
    {"table_keys", t_table_keys, METH_VARARGS, nullptr},
    {"curve_arrays", t_curve_arrays, METH_VARARGS, nullptr},
    {"secondary_gamma_component", t_secondary_gamma_component, METH_VARARGS, nullptr},
    {"secondary_gamma_line", t_secondary_gamma_line, METH_VARARGS, nullptr},
    {"nuclide_atomic_mass", t_nuclide_atomic_mass, METH_VARARGS, nullptr},
    {"natural_isotopes", t_natural_isotopes, METH_VARARGS, nullptr},
    {"element_of_nuclide", t_element_of_nuclide, METH_VARARGS, nullptr},
    {"is_known_nuclide", t_is_known_nuclide, METH_VARARGS, nullptr},
    {"is_known_element", t_is_known_element, METH_VARARGS, nullptr},
    {"atomic_number", t_atomic_number, METH_VARARGS, nullptr},
    {"element_symbol", t_element_symbol, METH_VARARGS, nullptr},
    {"format_float", t_format_float, METH_VARARGS, nullptr},
    {"format_float_list_item", t_format_float_list_item, METH_VARARGS, nullptr},
    {"format_sci3", t_format_sci3, METH_VARARGS, nullptr},
    {"format_fixed", t_format_fixed, METH_VARARGS, nullptr},
    {"quote_string", t_quote_string, METH_VARARGS, nullptr},
    {"_bench_lookups", t_bench_lookups, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Each listed hook table becomes one array element, so the array holds data_methods first, then
// one table per X(NAME) in listed order.
#define TESSARO_LIST_HOOKS(NAME) tessaro_testing_##NAME##_methods,
PyMethodDef* const hook_tables[] = {data_methods, TESSARO_TESTING_HOOKS(TESSARO_LIST_HOOKS)};

// m_size -1 declares that the module keeps its state in globals and cannot be re-initialised per
// interpreter. The module starts with no methods of its own; every function comes from hook_tables
// at init.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "tessaro_core_testing", "Internal operations of tessaro_core, for tests only.", -1,
    nullptr, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

}  // namespace tessaro::testing

PyMODINIT_FUNC PyInit_tessaro_core_testing() {
  using namespace tessaro::testing;
  // The kernel build is checked before the module object exists, so a failed check creates nothing
  // and init returns nullptr.
  if (!tessaro::py::check_kernel_build(module_def.m_name)) return nullptr;
  // The PyRef owns the new module, so the early return below releases it if any table fails to
  // add.
  tessaro::py::PyRef module = tessaro::py::PyRef::steal(PyModule_Create(&module_def));
  if (!module) return nullptr;
  // Tables are added in hook_tables order, and PyModule_AddFunctions sets each function as an
  // attribute. A name repeated in a later table would silently replace the earlier function, which
  // is why names must stay unique across tables.
  for (PyMethodDef* table : hook_tables)
    if (PyModule_AddFunctions(module.get(), table) < 0) return nullptr;
  return module.release();
}
