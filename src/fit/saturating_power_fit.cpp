/*
 * Fits k, p and c of the saturating power form by minimising a weighted sum of squared residuals
 * from six fixed starts through multi_start_minimum. The objective returns a large constant for
 * inadmissible or non-finite parameters. Each evaluation charges x0.size() work units to the
 * cancel counter before it runs.
 */
#include "fit/saturating_power_fit.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

#include "fit/multi_start.hpp"

namespace tessaro::fit {
namespace {

// Returned for rejected parameters or an overflowing sum; it is finite, so comparisons between
// vertices stay ordered.
constexpr double kFailed = 1e30;
// Keeps k0 positive and finite when every value is zero or negative, or when the span is empty
// (the maximum is then −infinity).
constexpr double kFloor = 1e-12;

double max_or_floor(std::span<const double> values) {
  double m = -std::numeric_limits<double>::infinity();
  for (double v : values) m = std::fmax(m, v);
  return std::fmax(m, kFloor);
}

}  // namespace

double saturating_power_objective(const SaturatingPower& m, std::span<const double> x0, const PointData& data) {
  const bool admissible = m.k > 0.0 && m.p >= 0.0 && m.c > 0.0 && std::isfinite(m.k) && std::isfinite(m.p) &&
                          std::isfinite(m.c);
  if (!admissible) return kFailed;
  double s = 0.0;
  for (std::size_t i = 0; i < x0.size(); ++i) {
    const double r = (saturating_power_value(m, x0[i]) - data.y[i]) / data.sigma[i];
    s += r * r;
    if (!std::isfinite(s)) return kFailed;
  }
  return s;
}

SaturatingPower fit_saturating_power(std::span<const double> x0, const PointData& data, Cancel& cancel) {
  // Example: a largest y of 8 and a largest x0 of 4 give k0 = 2, which scales the k of each start
  // and the k step to the data.
  const double k0 = max_or_floor(data.y) / max_or_floor(x0);
  const std::array<Params3, 6> starts = {{
      {k0, 1.0, 1.0},
      {k0, 1.5, 0.5},
      {k0, 0.5, 2.0},
      {2.0 * k0, 1.2, 1.0},
      {0.5 * k0, 0.8, 3.0},
      {k0, 2.0, 0.3},
  }};
  const Params3 steps = {0.5 * k0, 0.3, 0.5};
  const Objective3 objective = [&](const Params3& q) {
    count_work(cancel, x0.size());
    return saturating_power_objective(SaturatingPower{q[0], q[1], q[2]}, x0, data);
  };
  const Params3 best = multi_start_minimum(objective, starts, steps, cancel);
  return SaturatingPower{best[0], best[1], best[2]};
}

}  // namespace tessaro::fit
