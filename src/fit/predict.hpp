// The fitted build-up factor of a quantity at a point.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "fit/fit_core.hpp"

namespace tessaro::fit {

// x in axis-name order. A composite total is the sum of its two parts (neutron first) and takes
// precedence over a model fitted to the total itself; nothing when a part or the model is missing.
std::optional<double> predict(const FitCore& core, const std::string& key, std::span<const double> x);

}  // namespace tessaro::fit
