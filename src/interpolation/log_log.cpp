#include "interpolation/log_log.hpp"

#include <algorithm>
#include <cmath>

namespace tessaro {

std::optional<double> log_log_interpolate(std::span<const double> grid, std::span<const double> values, double x) {
  const std::size_t n = grid.size();
  if (n < 2 || values.size() != n) return std::nullopt;
  // Written so that a NaN x is outside as well.
  if (!(x >= grid[0] && x <= grid[n - 1])) return std::nullopt;

  // Largest i with grid[i] <= x, capped at n - 2: the upper side of a repeated energy.
  std::size_t i = static_cast<std::size_t>(std::upper_bound(grid.begin(), grid.end(), x) - grid.begin()) - 1;
  if (i > n - 2) i = n - 2;

  const double x0 = grid[i];
  const double x1 = grid[i + 1];
  const double y0 = values[i];
  const double y1 = values[i + 1];
  // Only a grid ending on a repeated energy gets here with x0 == x1: the upper side again.
  if (x1 == x0) return y1;
  if (x0 <= 0.0 || x1 <= 0.0 || y0 <= 0.0 || y1 <= 0.0) return (y1 - y0) * ((x - x0) / (x1 - x0)) + y0;
  return std::exp((std::log(y1) - std::log(y0)) * ((std::log(x) - std::log(x0)) / (std::log(x1) - std::log(x0))) +
                  std::log(y0));
}

}  // namespace tessaro
