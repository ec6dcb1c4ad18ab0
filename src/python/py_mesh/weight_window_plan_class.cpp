/*
 * Exposes the weight-window plan to Python read-only. The edge vectors and tau are converted on
 * each access, and the lower bounds become a list of lists, one inner list per entry of
 * lower_bounds. repr shows bin counts and tau rather than the arrays.
 */
#include "python/py_mesh/weight_window_plan_class.hpp"

#include <string>

#include "format.hpp"
#include "python/frame/entry.hpp"
#include "python/registry.hpp"

namespace tessaro::py {

namespace {

using Plan = WeightWindowPlan;

// Number of bins between the edges: one fewer than the edges, 0 for an empty list.
std::size_t bins(const std::vector<double>& edges) { return edges.empty() ? 0 : edges.size() - 1; }

PyObject* repr(PyObject* self) {
  return guard_call([&]() -> PyObject* {
    return with_shared<Plan>(self, [](const Plan& p) -> PyObject* {
      // Counts come from the edges through bins: an r_grid of [0, 5, 10] gives n_r_bins=2.
      // tau_total is printed by format_fixed with three decimals.
      const std::string text = "WeightWindowPlan(n_r_bins=" + std::to_string(bins(p.r_grid)) +
                               ", n_e_bins=" + std::to_string(bins(p.energy_bounds)) +
                               ", tau_total=" + format_fixed(p.tau_total, 3) + ")";
      return to_py_str(text);
    });
  });
}

// A single template serves both r_grid and energy_bounds; each access converts the whole vector
// named by the member pointer.
template <std::vector<double> Plan::*Member>
PyObject* get_edges(PyObject* self, void*) {
  return guard_call([&] { return with_shared<Plan>(self, [](const Plan& p) { return to_py_list(p.*Member); }); });
}

PyObject* get_lower_bounds(PyObject* self, void*) {
  return guard_call([&] {
    return with_shared<Plan>(self, [](const Plan& p) {
      // build_list receives the outer size and a callback that converts row g of lower_bounds into
      // its own list.
      return build_list(p.lower_bounds.size(), [&](std::size_t g) { return to_py_list(p.lower_bounds[g]); });
    });
  });
}

PyGetSetDef getset[] = {
    {"r_grid", get_edges<&Plan::r_grid>, nullptr,
     "Radial bin edges (cm), strictly increasing, starting at 0.", nullptr},
    {"energy_bounds", get_edges<&Plan::energy_bounds>, nullptr, "Energy bin edges (eV), strictly increasing.",
     nullptr},
    {"lower_bounds", get_lower_bounds, nullptr,
     "Lower WW bounds, shape `(nE, nr)`. Python transposes to\n`(nr, 1, 1, nE)` for OpenMC.", nullptr},
    {"tau_total", get_float_member<Plan, &Plan::tau_total>, nullptr, "Effective \xcf\x84 across the shield (for diagnostics).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

ClassInfo class_info(Tag<WeightWindowPlan>) {
  ClassInfo info{"WeightWindowPlan"};
  info.doc = "Concrete, ready-to-attach WW plan returned by `build_weight_windows_maybe`.";
  info.getset = getset;
  info.repr = &repr;
  return info;
}

PyTypeObject* weight_window_plan_class() { return class_type<WeightWindowPlan>(); }

}  // namespace tessaro::py
