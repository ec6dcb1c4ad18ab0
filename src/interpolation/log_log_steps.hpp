// The two steps of log_log_interpolate, for lookups that know more about a grid than the rule may
// assume (src/data/tables.cpp narrows the interval search with an index). Composed as
//   log_log_on_interval(grid, values, x, last_not_above(grid, lo, hi, x))
// they give exactly log_log_interpolate(grid, values, x) for x inside the grid, provided the largest
// i with grid[i] <= x lies in [lo, hi].
#pragma once

#include <cstddef>
#include <span>

namespace tessaro {

// Largest i in [lo, hi] with grid[i] <= x, given grid[lo] <= x and lo <= hi < grid.size().
inline std::size_t last_not_above(std::span<const double> grid, std::size_t lo, std::size_t hi, double x) {
  // Branch-free: the answer stays in [i, i + len).
  std::size_t i = lo;
  for (std::size_t len = hi - lo + 1; len > 1;) {
    const std::size_t half = len / 2;
    i = grid[i + half] <= x ? i + half : i;
    len -= half;
  }
  return i;
}

// The rule on interval i, capped at n - 2, for grid[0] <= x <= grid[n - 1] and n >= 2 values.
double log_log_on_interval(std::span<const double> grid, std::span<const double> values, double x, std::size_t i);

}  // namespace tessaro
