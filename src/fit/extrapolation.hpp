// Which coordinates of a query lie outside the range the training points cover.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "fit/fit_core.hpp"

namespace tessaro::fit {

struct Extrapolation {
  std::size_t axis = 0;
  double value = 0.0;
  double min = 0.0;
  double max = 0.0;
};

// In axis order, every axis whose value is below its min or above its max. A value equal to a bound
// is inside; NaN is never outside.
std::vector<Extrapolation> find_extrapolations(std::span<const AxisRange> ranges, std::span<const double> x);

}  // namespace tessaro::fit
