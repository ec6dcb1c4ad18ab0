// The per-quantity training values of a fit: one build-up value and one uncertainty per point.
#pragma once

#include <string>
#include <vector>

namespace tessaro::fit {

struct PointData {
  std::vector<double> y;      // build-up factor at each point, in point order
  std::vector<double> sigma;  // its absolute one-sigma uncertainty
};

// One kept quantity key with its training values.
struct QuantityData {
  std::string key;
  PointData data;
};

}  // namespace tessaro::fit
