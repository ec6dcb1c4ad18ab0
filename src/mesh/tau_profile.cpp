/*
 * Samples a shield's attenuation profile from an importance evaluator and interpolates in it.
 * build_tau_profile evaluates importance once at a small reference radius. It then evaluates it at
 * 1025 evenly spaced radii from 0 to the total thickness, turns each value into tau and forces the
 * sequence to be non-decreasing. tau_at then finds a radius in that table by bisection.
 */
#include "mesh/tau_profile.hpp"

#include <cmath>

namespace tessaro {

namespace {

constexpr double kTiny = 1e-300;

// max(x, 1e-300), with NaN giving 1e-300.
double floored(double x) { return x > kTiny ? x : kTiny; }

double reference_radius(std::span<const Layer> layers) {
  const double first = layers.empty() ? 1e-6 : layers.front().thickness;
  // Example: a first layer of 2 cm gives 2 × 0.001 + 1e-6 = 0.002001 cm.
  return (first > 1e-6 ? first : 1e-6) * 0.001 + 1e-6;
}

}  // namespace

Result<TauProfile> build_tau_profile(ImportanceEvaluator& importance, double total_thickness, Cancel& cancel) {
  Result<double> reference = evaluate_importance(importance, reference_radius(importance.layers), cancel);
  if (!reference) return std::move(reference).error();
  const double i_ref = floored(*reference);

  TauProfile profile;
  for (std::size_t k = 0; k <= kProfileIntervals; ++k) {
    const double r = static_cast<double>(k) * total_thickness / static_cast<double>(kProfileIntervals);
    Result<double> value = evaluate_importance(importance, r, cancel);
    if (!value) return std::move(value).error();
    const double tau = std::log(i_ref / floored(*value));
    profile.radii[k] = r;
    profile.tau[k] = tau > 0.0 ? tau : 0.0;  // negative and NaN become 0
  }
  // Carrying a running maximum outward keeps tau non-decreasing even where importance rises again
  // with radius.
  for (std::size_t k = 1; k <= kProfileIntervals; ++k)
    if (profile.tau[k - 1] > profile.tau[k]) profile.tau[k] = profile.tau[k - 1];
  return profile;
}

double tau_at(const TauProfile& p, double x) {
  if (x <= p.radii.front()) return p.tau.front();
  if (x >= p.radii.back()) return p.tau.back();
  std::size_t lo = 0;
  std::size_t hi = kProfileIntervals;
  // The early returns put x strictly inside the table, so bisection keeps radii[lo] <= x <
  // radii[hi] until the two indices are adjacent.
  while (hi - lo > 1) {
    const std::size_t mid = (lo + hi) / 2;
    if (x >= p.radii[mid]) lo = mid;
    else hi = mid;
  }
  const double span = p.radii[hi] - p.radii[lo];
  return p.tau[lo] + (p.tau[hi] - p.tau[lo]) * (x - p.radii[lo]) / (span > 1e-30 ? span : 1e-30);
}

}  // namespace tessaro
