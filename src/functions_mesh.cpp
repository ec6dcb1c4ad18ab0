// The weight-window planning module functions: importance function, radial grid, diagnostics, energy
// bounds and the plan.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "mesh/energy_bounds.hpp"
#include "mesh/grid_diagnostics.hpp"
#include "mesh/importance.hpp"
#include "mesh/radial_grid.hpp"
#include "mesh/weight_window_plan.hpp"
#include "python/frame/binder.hpp"
#include "python/frame/convert.hpp"
#include "python/frame/entry.hpp"
#include "python/frame/interrupt.hpp"
#include "python/py_mesh/grid_diagnostics_class.hpp"
#include "python/py_mesh/quantity_class.hpp"
#include "python/py_mesh/weight_window_plan_class.hpp"
#include "python/py_types/function_args.hpp"
#include "python/py_types/layer_class.hpp"
#include "python/py_types/source_class.hpp"
#include "python/registry.hpp"

namespace tessaro::py {

namespace {

// A MeshError holds either a kernel error, raised through raise_kernel_error, or an edge-limit
// overrun, reported as ValueError with its message. Either way the result is the nullptr from
// raising.
PyObject* raise_mesh_error(const MeshError& error) {
  if (const KernelError* e = std::get_if<KernelError>(&error)) return raise_kernel_error(*e);
  return raise(PyExc_ValueError, message(std::get<EdgeLimitExceeded>(error)));
}

// On a name that does not parse, sets a ValueError that quotes the given text, returns false and
// leaves out untouched.
bool parse_target_particle(const std::string& text, Particle& out) {
  if (const std::optional<Particle> p = parse_particle(text)) {
    out = *p;
    return true;
  }
  raise(PyExc_ValueError, "target_particle must be 'neutron' or 'photon', got '" + text + "'");
  return false;
}

// The shared head of the grid and plan functions: layers, source, quantity.
struct Problem {
  std::vector<Layer> layers;
  Source source;
  Quantity quantity;
};

// Expects a[0..2] to be bound to layers, source and quantity. The && stops at the first conversion
// that fails, which has already set the Python error.
bool to_problem(PyObject* const* a, Problem& out) {
  return to_layers_and_source(a[0], a[1], out.layers, out.source) &&
         arg("quantity", extract_instance<Quantity>(a[2], out.quantity));
}

// An optional float argument: its default when absent.
bool to_double_or(PyObject* obj, const char* name, double fallback, double& out) {
  // A null slot is taken as not passed and gets the fallback; a value that was passed must convert
  // to float.
  if (!obj) {
    out = fallback;
    return true;
  }
  return arg(name, to_double(obj, out));
}

// Defaults for the optional arguments of build_radial_grid and build_weight_windows_maybe; they
// agree with the signatures in the docstrings below.
constexpr double kDefaultLogRatio = 1.0;
constexpr double kDefaultMinWidth = 0.5;

PyObject* build_radial_grid_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_call([&]() -> PyObject* {
    static const char* const params[] = {"layers", "source", "quantity", "log_ratio_per_bin", "min_bin_width_cm"};
    // Five parameters, of which the first three are required; the last two may be left out and
    // then take the defaults above.
    static const Signature sig{"build_radial_grid", params, 5, 3};
    PyObject* a[5];
    if (!bind_arguments(sig, args, nargs, kwnames, a)) return nullptr;
    Problem p;
    double log_ratio = 0.0, min_width = 0.0;
    if (!to_problem(a, p) || !to_double_or(a[3], "log_ratio_per_bin", kDefaultLogRatio, log_ratio) ||
        !to_double_or(a[4], "min_bin_width_cm", kDefaultMinWidth, min_width))
      return nullptr;
    // An empty optional means the run was interrupted and the Python error is already set.
    // Otherwise the MeshResult holds either the bin edges or a MeshError.
    std::optional<MeshResult<std::vector<double>>> grid = run_interruptible([&](Cancel& cancel) {
      return build_radial_grid(p.layers, p.source, p.quantity, log_ratio, min_width, cancel);
    });
    if (!grid) return nullptr;
    if (!*grid) return raise_mesh_error(grid->error());
    // The edges come back as a Python list of floats.
    return to_py_list(**grid);
  });
}

PyObject* importance_at_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_call([&]() -> PyObject* {
    static const char* const params[] = {"layers", "source", "quantity", "r_cm"};
    // All four parameters are required and there are no defaults.
    static const Signature sig{"importance_at", params, 4, 4};
    PyObject* a[4];
    if (!bind_arguments(sig, args, nargs, kwnames, a)) return nullptr;
    Problem p;
    double r = 0.0;
    if (!to_problem(a, p) || !arg("r_cm", to_double(a[3], r))) return nullptr;
    const std::optional<Result<double>> value =
        run_interruptible([&](Cancel& cancel) { return importance_at(p.layers, p.source, p.quantity, r, cancel); });
    // to_py_float receives the whole Result, so turning its error case into Python is left to it.
    if (!value) return nullptr;
    return to_py_float(*value);
  });
}

PyObject* auto_energy_bounds_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_call([&]() -> PyObject* {
    static const char* const params[] = {"source", "target_particle"};
    static const Signature sig{"auto_energy_bounds", params, 2, 2};
    PyObject* a[2];
    if (!bind_arguments(sig, args, nargs, kwnames, a)) return nullptr;
    Source source;
    if (!arg("source", extract_instance<Source>(a[0], source))) return nullptr;
    std::string target_text;
    Particle target = Particle::Neutron;
    if (!arg("target_particle", to_string(a[1], target_text)) || !parse_target_particle(target_text, target))
      return nullptr;
    // Runs directly, without run_interruptible or a Cancel, and returns the two bounds as a list.
    const std::array<double, 2> bounds = auto_energy_bounds(source, target);
    return to_py_list(bounds);
  });
}

PyObject* build_weight_windows_maybe_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_call([&]() -> PyObject* {
    static const char* const params[] = {"layers",           "source",           "quantity",
                                         "target_particle", "log_ratio_per_bin", "min_bin_width_cm"};
    static const Signature sig{"build_weight_windows_maybe", params, 6, 4};
    PyObject* a[6];
    if (!bind_arguments(sig, args, nargs, kwnames, a)) return nullptr;
    Problem p;
    std::string target_text;
    double log_ratio = 0.0, min_width = 0.0;
    // Every argument is converted before the particle name is parsed. A type error in a later
    // argument is therefore reported ahead of a bad particle name.
    if (!to_problem(a, p) || !arg("target_particle", to_string(a[3], target_text)) ||
        !to_double_or(a[4], "log_ratio_per_bin", kDefaultLogRatio, log_ratio) ||
        !to_double_or(a[5], "min_bin_width_cm", kDefaultMinWidth, min_width))
      return nullptr;
    Particle target = Particle::Neutron;
    if (!parse_target_particle(target_text, target)) return nullptr;
    // After an uninterrupted run there are three outcomes: a MeshError, which is raised; no plan,
    // returned as None; or a plan, moved into a new Python instance.
    std::optional<MeshResult<std::optional<WeightWindowPlan>>> run = run_interruptible([&](Cancel& cancel) {
      return build_weight_windows_maybe(p.layers, p.source, p.quantity, target, log_ratio, min_width, cancel);
    });
    if (!run) return nullptr;
    MeshResult<std::optional<WeightWindowPlan>>& plan = *run;
    if (!plan) return raise_mesh_error(plan.error());
    if (!*plan) Py_RETURN_NONE;
    return new_instance(std::move(**plan));
  });
}

PyObject* grid_diagnostics_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard_call([&]() -> PyObject* {
    static const char* const params[] = {"r_grid", "layers"};
    static const Signature sig{"grid_diagnostics", params, 2, 2};
    PyObject* a[2];
    if (!bind_arguments(sig, args, nargs, kwnames, a)) return nullptr;
    std::vector<double> edges;
    std::vector<Layer> layers;
    // Needs only the edge list and the layers (used to count void bins); no Source or Quantity is
    // read.
    if (!arg("r_grid", to_double_vector(a[0], edges)) || !arg("layers", to_layer_list(a[1], layers))) return nullptr;
    std::optional<Result<GridDiagnostics>> diagnostics =
        run_interruptible([&](Cancel& cancel) { return grid_diagnostics(edges, layers, cancel); });
    if (!diagnostics) return nullptr;
    // The Result is moved into to_py_instance, which wraps GridDiagnostics or handles its error.
    return to_py_instance(std::move(*diagnostics));
  });
}

// Vectorcall with keyword names, matching the (self, args, nargs, kwnames) shape of every entry
// above.
constexpr int kFast = METH_FASTCALL | METH_KEYWORDS;

}  // namespace

// In each docstring, the text before "\n--\n\n" is the signature CPython exposes for
// introspection, and the rest is the help text.
PyMethodDef build_radial_grid_def = {
    "build_radial_grid", method_cast(&build_radial_grid_entry), kFast,
    "build_radial_grid(layers, source, quantity, log_ratio_per_bin=1.0, min_bin_width_cm=0.5)\n--\n\n"
    "Build the radial mesh only."};

PyMethodDef importance_at_def = {
    "importance_at", method_cast(&importance_at_entry), kFast,
    "importance_at(layers, source, quantity, r_cm)\n--\n\n"
    "Evaluate the importance function at a single radius (for debugging /\ndiagnostics)."};

// Takes two required arguments and returns a two-element list.
PyMethodDef auto_energy_bounds_def = {
    "auto_energy_bounds", method_cast(&auto_energy_bounds_entry), kFast,
    "auto_energy_bounds(source, target_particle)\n--\n\n"
    "Auto energy bounds — see `tessaro/ww-plan.md §3`."};

// The docstring's None return is the empty optional plan handled in the entry above.
PyMethodDef build_weight_windows_maybe_def = {
    "build_weight_windows_maybe", method_cast(&build_weight_windows_maybe_entry), kFast,
    "build_weight_windows_maybe(layers, source, quantity, target_particle, log_ratio_per_bin=1.0, "
    "min_bin_width_cm=0.5)\n--\n\n"
    "Top-level plan builder — returns None if the geometry is too thin to\n"
    "benefit from WW (skip-gate, §5)."};

// Both parameters are required. r_grid is converted as a float vector of bin edges.
PyMethodDef grid_diagnostics_def = {
    "grid_diagnostics", method_cast(&grid_diagnostics_entry), kFast,
    "grid_diagnostics(r_grid, layers)\n--\n\n"
    "Diagnostics on a grid. `r_grid` is a list of bin edges; `layers` is the\n"
    "original layer list (used to count void bins)."};

}  // namespace tessaro::py
