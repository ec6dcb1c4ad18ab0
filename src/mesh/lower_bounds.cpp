/*
 * Builds the lower weight-bound table, with one row per energy bin and one entry per radial bin,
 * each the importance at that bin's midpoint radius. Bins that contain a source energy reuse the
 * caller's prepared evaluator; every other bin prepares a new evaluator for a monoenergetic probe.
 * Failed or tiny evaluations enter as kTiny. The whole table is then divided by its largest entry,
 * with everything below kLowerBoundFloor × largest raised to that floor first.
 */
#include "mesh/lower_bounds.hpp"

#include <cmath>

namespace tessaro {

namespace {

// Replaces failed, NaN and non-positive evaluations, and starts the search for the largest value,
// so the normalisation never divides by zero.
constexpr double kTiny = 1e-300;

bool holds_source_energy(const EnergySpec& energy, double lo, double hi) {
  // Both ends are inclusive, so an energy equal to an edge shared by two bins counts as held by
  // both.
  if (!energy.is_spectrum) return lo <= energy.energy_ev && energy.energy_ev <= hi;
  for (const EnergyLine& line : energy.lines)
    if (lo <= line.energy_ev && line.energy_ev <= hi) return true;
  return false;
}

// The row of one energy bin; empty when `cancel` stops the evaluations.
std::vector<double> importance_row(ImportanceEvaluator& importance, std::span<const double> r_grid,
                                   Cancel& cancel) {
  std::vector<double> row;
  // The caller has already returned on fewer than two radial edges, so size() - 1 cannot wrap
  // around.
  row.reserve(r_grid.size() - 1);
  for (std::size_t k = 0; k + 1 < r_grid.size(); ++k) {
    // The midpoint of the bin: edges 2 and 4 cm give r = 3 cm.
    Result<double> v = evaluate_importance(importance, (r_grid[k] + r_grid[k + 1]) * 0.5, cancel);
    if (cancel.stopped) return {};  // not an evaluation error: it must not take the floor
    // For NaN, `*v > kTiny` is false, so NaN also takes kTiny.
    row.push_back(v && *v > kTiny ? *v : kTiny);  // a failure or NaN takes the floor
  }
  return row;
}

}  // namespace

Result<std::vector<std::vector<double>>> compute_lower_bounds(ImportanceEvaluator& source_importance,
                                                              std::span<const double> r_grid,
                                                              std::span<const double> energy_bounds,
                                                              Cancel& cancel) {
  std::vector<std::vector<double>> table;
  if (r_grid.size() < 2 || energy_bounds.size() < 2) return table;
  const Source& source = source_importance.source;
  table.reserve(energy_bounds.size() - 1);
  for (std::size_t g = 0; g + 1 < energy_bounds.size(); ++g) {
    const double lo = energy_bounds[g];
    const double hi = energy_bounds[g + 1];
    if (holds_source_energy(source.energy, lo, hi)) {
      table.push_back(importance_row(source_importance, r_grid, cancel));
    } else {
      // Geometric mean of the bin edges: a bin from 1e5 to 1e6 eV gives a probe at about 3.16e5
      // eV.
      const Source probe{source.particle, EnergySpec::mono(std::sqrt(lo * hi))};
      Result<ImportanceEvaluator> probe_importance =
          prepare_importance(source_importance.layers, probe, source_importance.quantity, cancel);
      if (!probe_importance) return std::move(probe_importance).error();
      table.push_back(importance_row(*probe_importance, r_grid, cancel));
    }
    // A stop leaves a row empty; the partial table is discarded rather than normalised.
    if (cancel.stopped) return cancelled();
  }

  // If every entry is kTiny, the largest stays kTiny, the floor falls below it, and every entry
  // becomes 1.
  double largest = kTiny;
  for (const std::vector<double>& row : table)
    for (double v : row)
      if (v > largest) largest = v;
  // Example: largest 2.0 gives floor 2e-6; an entry of 1e-7 becomes 2e-6 / 2 = 1e-6, and the entry
  // 2.0 becomes 1.
  const double floor = kLowerBoundFloor * largest;
  for (std::vector<double>& row : table)
    for (double& v : row) v = (v > floor ? v : floor) / largest;
  return table;
}

Result<std::vector<std::vector<double>>> compute_lower_bounds(std::span<const Layer> layers, const Source& source,
                                                              const Quantity& quantity,
                                                              std::span<const double> r_grid,
                                                              std::span<const double> energy_bounds,
                                                              Cancel& cancel) {
  // Prepares the caller's source once, then shares the table builder with callers that already
  // hold an evaluator.
  Result<ImportanceEvaluator> importance = prepare_importance(layers, source, quantity, cancel);
  if (!importance) return std::move(importance).error();
  return compute_lower_bounds(*importance, r_grid, energy_bounds, cancel);
}

}  // namespace tessaro
