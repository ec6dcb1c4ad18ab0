/*
 * Builds the radial bin edges of a plan. The layer boundaries are taken as running sums and a tau
 * profile is built out to the outer radius. Interior edges are then placed by bisection at equal
 * steps of tau within each layer, and bins narrower than the minimum width are merged. The total
 * edge count is estimated from tau rises before any bisection, so an oversized list is refused as
 * EdgeLimitExceeded. Cancellation is checked per layer and before each bisection.
 */
#include "mesh/radial_grid.hpp"

#include <cmath>
#include <cstdint>

#include "mesh/tau_profile.hpp"

namespace tessaro {

namespace {

constexpr double kBoundaryMatch = 1e-9;  // a target this close to the layer's end is the boundary itself
constexpr double kBisectionWidth = 1e-12;  // cm
constexpr int kMaxBisectionSteps = 64;
// 64 × 16 = 1024 work units are charged before each bisection.
constexpr std::size_t kBisectionUnits = kMaxBisectionSteps * 16;  // a step searches the tau profile

// [0, b_1, ..., b_n], the outer radii as running sums; repeated values are kept.
std::vector<double> layer_boundaries(std::span<const Layer> layers) {
  std::vector<double> edges;
  edges.reserve(layers.size() + 1);
  double outer = 0.0;
  edges.push_back(outer);
  for (const Layer& layer : layers) {
    // A zero-thickness layer repeats the previous running sum; the repeat is kept here.
    outer += layer.thickness;
    edges.push_back(outer);
  }
  return edges;
}

// Number of interior edges requested between two boundaries: floor(rise / a) when the rise exceeds a.
double requested_interior_edges(const TauProfile& profile, double lo, double hi, double a) {
  const double rise = tau_at(profile, hi) - tau_at(profile, lo);
  // Example: a rise of 2.5 with a = 1 asks for 2 interior edges; a rise of 0.8, or exactly 1, asks
  // for none.
  return rise > a ? std::floor(rise / a) : 0.0;
}

// The radius in [lo, hi] where tau reaches `target`.
double bisect(const TauProfile& profile, double lo, double hi, double target) {
  double o = lo;
  double n = hi;
  for (int step = 0; step < kMaxBisectionSteps; ++step) {
    const double p = (n + o) * 0.5;
    // The bracket keeps tau(o) < target <= tau(n) as long as tau does not decrease across [lo,
    // hi]; it starts valid because target lies between tau(lo) + a and tau(hi).
    if (tau_at(profile, p) < target) o = p;
    else n = p;
    // Stops after 64 halvings or once the bracket is narrower than 1e-12 cm, whichever comes
    // first.
    if (n - o < kBisectionWidth) break;
  }
  return (o + n) * 0.5;
}

// The edges of every layer, boundaries included; empty when `cancel` stops the bisections.
std::vector<double> subdivide(const TauProfile& profile, const std::vector<double>& boundaries, double a,
                              Cancel& cancel) {
  std::vector<double> edges;
  edges.push_back(boundaries.front());
  for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
    if (stop_requested(cancel)) return {};
    const double lo = boundaries[i];
    const double hi = boundaries[i + 1];
    const double f = tau_at(profile, lo);
    const double h = tau_at(profile, hi);
    // The count is floored and non-negative, so the cast keeps its value; the total was already
    // checked against kMaxRadialEdges.
    const auto count = static_cast<std::uint64_t>(requested_interior_edges(profile, lo, hi, a));
    for (std::uint64_t k = 1; k <= count; ++k) {
      // Targets step up from the layer's inner tau: f = 0.3 and a = 1 over a rise of 2.5 give
      // targets 1.3 and 2.3.
      const double target = static_cast<double>(k) * a + f;
      // A target on the layer's outer tau would duplicate `hi`, which is pushed after the loop
      // anyway.
      if (std::fabs(h - target) < kBoundaryMatch) continue;
      if (stop_requested(cancel, kBisectionUnits)) return {};
      edges.push_back(bisect(profile, lo, hi, target));
    }
    edges.push_back(hi);
  }
  return edges;
}

}  // namespace

std::vector<double> merge_narrow_bins(const std::vector<double>& edges, double w) {
  // NaN fails `w > 0.0`, so a NaN width merges nothing.
  if (!(w > 0.0) || edges.size() < 2) return edges;
  std::vector<double> out;
  out.reserve(edges.size());
  out.push_back(edges.front());
  const std::size_t last = edges.size() - 1;
  // Example with w = 1 on [0, 0.5, 1, 3]: 0.5 is dropped and 1 is kept.
  for (std::size_t i = 1; i < last; ++i)
    if (edges[i] - out.back() >= w) out.push_back(edges[i]);
  // The last edge is always kept, so the outer surface survives and the result has at least two
  // edges. Example with w = 1 on [0, 2, 2.5]: 2.5 − 2 < 1, so 2 is replaced, giving [0, 2.5].
  if (edges[last] - out.back() >= w || out.size() == 1) out.push_back(edges[last]);
  else out.back() = edges[last];
  return out;
}

std::vector<double> drop_repeated_edges(std::vector<double> edges) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < edges.size(); ++i)
    if (kept == 0 || edges[i] > edges[kept - 1]) edges[kept++] = edges[i];
  edges.resize(kept);
  return edges;
}

MeshResult<std::vector<double>> build_radial_grid(ImportanceEvaluator& importance, double a, double w,
                                                  Cancel& cancel) {
  const std::vector<double> boundaries = layer_boundaries(importance.layers);
  // The profile is built before the empty-shield test, so its errors, Cancelled included, are
  // reported even for no layers.
  Result<TauProfile> profile = build_tau_profile(importance, boundaries.back(), cancel);
  if (!profile) return std::move(profile).error();
  // With no layers, the grid is the single edge at the source.
  if (importance.layers.empty()) return std::vector<double>{0.0};

  // A non-finite or non-positive ratio still merges narrow bins between the plain boundaries.
  if (!(std::isfinite(a) && a > 0.0)) return merge_narrow_bins(boundaries, w);

  // Count before building: a tiny ratio on a thick shield asks for an unbuildable list.
  double needed = static_cast<double>(boundaries.size());
  for (std::size_t i = 0; i + 1 < boundaries.size(); ++i)
    needed += requested_interior_edges(*profile, boundaries[i], boundaries[i + 1], a);
  // Negated, so a NaN count is refused as well.
  if (!(needed <= kMaxRadialEdges)) return EdgeLimitExceeded{a, needed};

  std::vector<double> edges = subdivide(*profile, boundaries, a, cancel);
  // subdivide returns an empty list on a stop, which must not reach the merge as if it were a
  // grid.
  if (cancel.stopped) return cancelled();
  return merge_narrow_bins(edges, w);
}

MeshResult<std::vector<double>> build_radial_grid(std::span<const Layer> layers, const Source& source,
                                                  const Quantity& quantity, double log_ratio_per_bin,
                                                  double min_bin_width_cm, Cancel& cancel) {
  Result<ImportanceEvaluator> importance = prepare_importance(layers, source, quantity, cancel);
  if (!importance) return std::move(importance).error();
  return build_radial_grid(*importance, log_ratio_per_bin, min_bin_width_cm, cancel);
}

}  // namespace tessaro
