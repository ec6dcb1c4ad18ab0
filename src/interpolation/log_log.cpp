#include "interpolation/log_log.hpp"

#include <cmath>

#include "interpolation/log_log_steps.hpp"

namespace tessaro {

double log_log_on_interval(std::span<const double> grid, std::span<const double> values, double x, std::size_t i) {
  const std::size_t n = grid.size();
  if (i > n - 2) i = n - 2;
  const double x0 = grid[i];
  const double x1 = grid[i + 1];
  const double y0 = values[i];
  const double y1 = values[i + 1];
  // A grid point gives its own value exactly. x == x1 only at the last point (where x0 == x1 for a grid
  // ending on a repeated energy: the upper side again), so it is tested first.
  if (x == x1) return y1;
  if (x == x0) return y0;
  if (x0 <= 0.0 || x1 <= 0.0 || y0 <= 0.0 || y1 <= 0.0) return (y1 - y0) * ((x - x0) / (x1 - x0)) + y0;
  return std::exp((std::log(y1) - std::log(y0)) * ((std::log(x) - std::log(x0)) / (std::log(x1) - std::log(x0))) +
                  std::log(y0));
}

std::optional<double> log_log_interpolate(std::span<const double> grid, std::span<const double> values, double x) {
  const std::size_t n = grid.size();
  // Written so that a NaN x is outside as well.
  if (n < 2 || values.size() != n || !(x >= grid[0] && x <= grid[n - 1])) return std::nullopt;
  // Largest i with grid[i] <= x: the upper side of a repeated energy.
  return log_log_on_interval(grid, values, x, last_not_above(grid, 0, n - 1, x));
}

std::optional<double> log_log_interpolate_below(std::span<const double> grid, std::span<const double> values,
                                                double x) {
  const std::size_t n = grid.size();
  if (n < 2 || values.size() != n || !(x >= grid[0] && x <= grid[n - 1])) return std::nullopt;
  if (x == grid[0]) return values[0];
  // Largest i with grid[i] < x: the interval that ends at the first of the repeated points.
  std::size_t lo = 0, hi = n - 1;  // grid[lo] < x <= grid[hi]
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (grid[mid] < x) lo = mid;
    else hi = mid;
  }
  if (x == grid[hi]) return values[hi];
  return log_log_on_interval(grid, values, x, lo);
}

}  // namespace tessaro
