#include "interpolation/log_log.hpp"

#include <cmath>

namespace tessaro {

std::optional<double> log_log_interpolate(std::span<const double> grid, std::span<const double> values, double x) {
  const std::size_t n = grid.size();
  if (n < 2 || values.size() != n) return std::nullopt;
  // Written so that a NaN x is outside as well.
  if (!(x >= grid[0] && x <= grid[n - 1])) return std::nullopt;

  // Largest i with grid[i] <= x (grid[0] <= x holds), capped at n - 2: the upper side of a repeated
  // energy. Branch-free: the answer stays in [i, i + len).
  std::size_t i = 0;
  for (std::size_t len = n; len > 1;) {
    const std::size_t half = len / 2;
    i = grid[i + half] <= x ? i + half : i;
    len -= half;
  }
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

}  // namespace tessaro
