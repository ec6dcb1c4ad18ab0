/*
 * Builds the group-to-group fractions of scattered neutrons. elastic_destination and
 * inelastic_destination give, for one incident energy, the share landing in each group;
 * narrow_transfer_row averages them over 16 energies spread evenly in lethargy to fill one row,
 * and group_transfer fills every row but the thermal one.
 */
#include "removal_diffusion/transfer.hpp"

#include <algorithm>
#include <cmath>

namespace tessaro {

namespace {

constexpr std::size_t kQuadraturePoints = 16;  // incident energies a group

// With four bounds (three groups), g = 2 is the last group and reaches down to 0; any other g ends
// at the next bound.
double lower_bound_of(std::span<const double> bounds, std::size_t g) {
  return g + 2 == bounds.size() ? 0.0 : bounds[g + 1];
}

}  // namespace

void elastic_destination(double energy_ev, double awr, std::span<const double> bounds, std::span<double> out) {
  // Hydrogen (awr 1) gives alpha = 0, so neutrons land evenly on [0, E]; awr 12 gives alpha =
  // (11/13)^2 = 0.716, so a 1 MeV neutron lands in [0.716, 1] MeV.
  const double r = (awr - 1.0) / (awr + 1.0);
  const double alpha = r * r;
  const double lo = alpha * energy_ev;
  const double width = (1.0 - alpha) * energy_ev;
  for (std::size_t g = 0; g < out.size(); ++g) {
    // The incident group's own overlap is kept, so a row includes the share that stays in the
    // group.
    const double overlap = std::min(energy_ev, bounds[g]) - std::max(lo, lower_bound_of(bounds, g));
    out[g] = overlap > 0.0 ? overlap / width : 0.0;
  }
}

void inelastic_destination(double energy_ev, double awr, std::span<const double> bounds, std::span<double> out) {
  const double theta = 3.2e6 * std::sqrt(energy_ev / (1e6 * awr));
  auto cdf = [theta](double x) { return 1.0 - (1.0 + x / theta) * std::exp(-x / theta); };
  // Dividing by cdf(E) cuts the spectrum off at the incident energy.
  const double all = cdf(energy_ev);
  for (std::size_t g = 0; g < out.size(); ++g) {
    const double hi = std::min(bounds[g], energy_ev), lo = lower_bound_of(bounds, g);
    out[g] = hi > lo && all > 0.0 ? (cdf(hi) - cdf(lo)) / all : 0.0;
  }
}

GroupTransfer group_transfer(double awr, std::span<const double> bounds) {
  const std::size_t n = bounds.size() - 1;
  GroupTransfer t{std::vector<double>(n * n, 0.0), std::vector<double>(n * n, 0.0)};
  for (std::size_t g = 0; g + 1 < n; ++g) narrow_transfer_row(t, awr, bounds, g, bounds[g]);
  return t;
}

void narrow_transfer_row(GroupTransfer& t, double awr, std::span<const double> bounds, std::size_t g, double top) {
  const std::size_t n = bounds.size() - 1;
  std::fill_n(t.elastic.begin() + static_cast<std::ptrdiff_t>(g * n), n, 0.0);
  std::fill_n(t.inelastic.begin() + static_cast<std::ptrdiff_t>(g * n), n, 0.0);
  std::vector<double> row(n);
  const double lu = std::log(top / bounds[g + 1]);
  for (std::size_t k = 0; k < kQuadraturePoints; ++k) {
    // k = 0 sits at lower * (top / lower)^(1/32), k = 15 at lower * (top / lower)^(31/32).
    const double e = bounds[g + 1] * std::exp(lu * (static_cast<double>(k) + 0.5) / kQuadraturePoints);
    elastic_destination(e, awr, bounds, row);
    for (std::size_t h = 0; h < n; ++h) t.elastic[g * n + h] += row[h] / kQuadraturePoints;
    inelastic_destination(e, awr, bounds, row);
    for (std::size_t h = 0; h < n; ++h) t.inelastic[g * n + h] += row[h] / kQuadraturePoints;
  }
}

}  // namespace tessaro
