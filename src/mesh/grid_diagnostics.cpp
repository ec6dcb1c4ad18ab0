/*
 * Computes the bin count, the narrowest and widest widths, the number of bins whose midpoint falls
 * in a void layer, and the shield's total thickness from radial edges and layers. The cancel hook
 * is checked once per bin before that bin's layer walk.
 */
#include "mesh/grid_diagnostics.hpp"

#include <cmath>
#include <limits>

namespace tessaro {

namespace {

// The layer whose half-open interval [inner, inner + thickness) holds x decides; none holds it: false.
bool in_void(std::span<const Layer> layers, double x) {
  double inner = 0.0;
  for (const Layer& layer : layers) {
    const double outer = inner + layer.thickness;
    // For example, with a 2 cm void followed by 3 cm of material, x = 2.0 falls in the second
    // layer, so the result is false. A point below zero or past the outer surface also gives
    // false.
    if (x >= inner && x < outer) return !layer.material.has_value();
    inner = outer;
  }
  return false;
}

}  // namespace

Result<GridDiagnostics> grid_diagnostics(std::span<const double> edges, std::span<const Layer> layers,
                                         Cancel& cancel) {
  GridDiagnostics d;
  // Fewer than two edges gives zero bins. The loop is then skipped and the minimum width is
  // reported as 0.
  d.n_bins = edges.size() < 2 ? 0 : edges.size() - 1;
  double smallest = std::numeric_limits<double>::infinity();
  double largest = 0.0;
  for (std::size_t i = 0; i < d.n_bins; ++i) {
    if (stop_requested(cancel, layers.size())) return cancelled();
    const double width = edges[i + 1] - edges[i];
    if (width < smallest) smallest = width;  // NaN compares false both ways
    if (width > largest) largest = width;
    if (in_void(layers, (edges[i] + edges[i + 1]) * 0.5)) ++d.bins_in_voids;
  }
  // smallest stays infinite when there are no bins or every width is NaN, and it is reported as 0
  // in that case.
  d.min_bin_width_cm = std::isfinite(smallest) ? smallest : 0.0;
  d.max_bin_width_cm = largest;
  double total = -0.0;
  for (const Layer& layer : layers) total += layer.thickness;
  d.total_thickness_cm = total;
  return d;
}

}  // namespace tessaro
