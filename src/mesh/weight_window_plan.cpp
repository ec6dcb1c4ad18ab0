/*
 * Decides whether a shield is worth a weight-window plan and, if it is, assembles one.
 * build_weight_windows_maybe sums the layer thicknesses and prepares one importance evaluator that
 * every later step shares. It measures tau between radii 1e-6·d and d and builds the radial grid.
 * It then applies passes_skip_gate before computing the energy bounds and the lower bounds. The
 * first failing step's error is returned unchanged.
 */
#include "mesh/weight_window_plan.hpp"

#include <cmath>

#include "mesh/energy_bounds.hpp"
#include "mesh/importance_evaluator.hpp"
#include "mesh/lower_bounds.hpp"
#include "mesh/radial_grid.hpp"

namespace tessaro {

namespace {

constexpr double kTiny = 1e-300;

double floored(double x) { return x > kTiny ? x : kTiny; }

}  // namespace

bool passes_skip_gate(double tau_total, std::size_t n_edges) {
  return tau_total >= kMinPlanTau && n_edges >= kMinPlanEdges;
}

MeshResult<std::optional<WeightWindowPlan>> build_weight_windows_maybe(std::span<const Layer> layers,
                                                                       const Source& source,
                                                                       const Quantity& quantity, Particle target,
                                                                       double log_ratio_per_bin,
                                                                       double min_bin_width_cm,
                                                                       Cancel& cancel) {
  using Plan = std::optional<WeightWindowPlan>;
  double d = 0.0;
  for (const Layer& layer : layers) d += layer.thickness;
  // Writing the test as !(d > 0.0) also rejects a NaN total thickness.
  if (layers.empty() || !(d > 0.0)) return Plan{};

  Result<ImportanceEvaluator> prepared = prepare_importance(layers, source, quantity, cancel);
  if (!prepared) return std::move(prepared).error();
  ImportanceEvaluator& importance = *prepared;
  // The inner radius is a small fraction of d rather than 0; for example, d = 10 cm gives 1e-5 cm.
  Result<double> inner = evaluate_importance(importance, 1e-6 * d, cancel);
  if (!inner) return std::move(inner).error();
  Result<double> outer = evaluate_importance(importance, d, cancel);
  if (!outer) return std::move(outer).error();
  // floored turns a zero, negative or NaN importance into 1e-300 before the log, so a vanishing
  // outer importance gives a large finite tau instead of an infinity.
  const double tau = std::log(floored(*inner) / floored(*outer));
  const double tau_total = tau > 0.0 ? tau : 0.0;  // negative and NaN become 0

  MeshResult<std::vector<double>> grid =
      build_radial_grid(importance, log_ratio_per_bin, min_bin_width_cm, cancel);
  if (!grid) return std::move(grid).error();
  std::vector<double> r_grid = drop_repeated_edges(std::move(*grid));  // no zero-width shell in a plan
  if (!passes_skip_gate(tau_total, r_grid.size())) return Plan{};

  const std::array<double, 2> bounds = auto_energy_bounds(source, target);
  WeightWindowPlan plan;
  // Two bounds give two energy edges, so the plan has a single energy group.
  plan.energy_bounds.assign(bounds.begin(), bounds.end());
  Result<std::vector<std::vector<double>>> lower_bounds =
      compute_lower_bounds(importance, r_grid, plan.energy_bounds, cancel);
  if (!lower_bounds) return std::move(lower_bounds).error();
  plan.lower_bounds = std::move(*lower_bounds);
  // r_grid is moved into the plan only after compute_lower_bounds has read it.
  plan.r_grid = std::move(r_grid);
  plan.tau_total = tau_total;
  return Plan{std::move(plan)};
}

}  // namespace tessaro
