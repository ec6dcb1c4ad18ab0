/*
 * Compares each coordinate with its training range, up to the shorter of ranges and x, collecting
 * every axis outside it.
 */
#include "fit/extrapolation.hpp"

namespace tessaro::fit {

std::vector<Extrapolation> find_extrapolations(std::span<const AxisRange> ranges, std::span<const double> x) {
  std::vector<Extrapolation> out;
  for (std::size_t k = 0; k < ranges.size() && k < x.size(); ++k) {
    if (x[k] < ranges[k].min || x[k] > ranges[k].max) out.push_back({k, x[k], ranges[k].min, ranges[k].max});
  }
  return out;
}

}  // namespace tessaro::fit
