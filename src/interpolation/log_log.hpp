// The one interpolation rule for every energy-dependent table.
#pragma once

#include <optional>
#include <span>

namespace tessaro {

// Log-log interpolation of `values` on the non-decreasing `grid` at x (linear on an interval where any
// of x0, x1, y0, y1 is <= 0). Nothing outside [grid.front(), grid.back()] or for fewer than two points.
// At a repeated grid energy the value on the upper side of the jump is returned.
std::optional<double> log_log_interpolate(std::span<const double> grid, std::span<const double> values, double x);

// The same rule approached from below: at a repeated grid energy the value on the lower side of the
// jump, elsewhere exactly log_log_interpolate. For reading step (histogram) data at a bin edge that
// closes the bin below it.
std::optional<double> log_log_interpolate_below(std::span<const double> grid, std::span<const double> values,
                                                double x);

}  // namespace tessaro
