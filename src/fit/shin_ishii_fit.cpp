/*
 * Fits the three Shin-Ishii parameters from eight fixed starts by weighted least squares. When A
 * lies outside [0, 1], negative model values on a grid up to three times the largest x are
 * penalised. The grid is built once per fit and shared by every objective evaluation. Each
 * evaluation charges x0.size() work units to the cancel counter.
 */
#include "fit/shin_ishii_fit.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

#include "fit/multi_start.hpp"

namespace tessaro::fit {
namespace {

constexpr int kGridPoints = 100;
constexpr double kPenaltyWeight = 1000.0;
constexpr double kFailed = 1e30;

constexpr std::array<Params3, 8> kStarts = {{
    {0.5, 0.1, 0.1},
    {0.5, -0.1, 0.1},
    {0.5, -0.3, 0.3},
    {0.7, -0.1, -0.05},
    {0.7, 0.3, 0.5},
    {0.8, -0.2, 0.4},
    {0.5, -0.05, 0.0},
    {0.3, 0.0, 0.2},
}};
constexpr Params3 kSteps = {0.2, 0.3, 0.3};

}  // namespace

std::vector<double> shin_ishii_penalty_grid(std::span<const double> x0) {
  double xmax = -std::numeric_limits<double>::infinity();
  for (double x : x0) xmax = std::fmax(xmax, x);
  std::vector<double> grid(kGridPoints);
  // Example: xmax 2 gives points 0, 6/99, 12/99, …, 6. The last index, 99, lands exactly on
  // 3·xmax, so the penalty also covers extrapolation beyond the data.
  for (int k = 0; k < kGridPoints; ++k) grid[static_cast<std::size_t>(k)] = static_cast<double>(k) / 99.0 * 3.0 * xmax;
  return grid;
}

double shin_ishii_objective(const ShinIshii& m, std::span<const double> x0, const PointData& data,
                            std::span<const double> penalty_grid) {
  double s = 0.0;
  for (std::size_t i = 0; i < x0.size(); ++i) {
    const double r = (shin_ishii_value(m, x0[i]) - data.y[i]) / data.sigma[i];
    s += r * r;
    // Returns as soon as the weighted sum overflows or turns NaN, because later points cannot
    // bring it back.
    if (!std::isfinite(s)) return kFailed;
  }
  // With 0 <= A <= 1 both terms are non-negative everywhere, so the penalty is exactly zero.
  if (m.A >= 0.0 && m.A <= 1.0) return s;
  // Only squares of negative model values count, so a curve that stays non-negative on the grid
  // pays nothing even with A outside [0, 1].
  double p = 0.0;
  for (double g : penalty_grid) {
    const double b = shin_ishii_value(m, g);
    if (b < 0.0) p += b * b;
  }
  // Example: a misfit of 4 plus one grid value at −0.01 gives 4 + 1000·0.0001 = 4.1.
  const double total = s + kPenaltyWeight * p;
  return std::isfinite(total) ? total : kFailed;
}

ShinIshii fit_shin_ishii(std::span<const double> x0, const PointData& data, Cancel& cancel) {
  const std::vector<double> grid = shin_ishii_penalty_grid(x0);
  const Objective3 objective = [&](const Params3& q) {
    count_work(cancel, x0.size());
    return shin_ishii_objective(ShinIshii{q[0], q[1], q[2]}, x0, data, grid);
  };
  const Params3 best = multi_start_minimum(objective, kStarts, kSteps, cancel);
  return ShinIshii{best[0], best[1], best[2]};
}

}  // namespace tessaro::fit
