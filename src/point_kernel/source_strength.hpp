// Rescaling a result from the source strength it holds to another one.
#pragma once

#include "result.hpp"

namespace tessaro {

// strength / current, the factor that takes values for `current` to values for `strength`. Fails with
// InvalidSourceStrength for a strength (then for a current one) that is not a finite number above
// zero, and for a factor that overflows or underflows, which would turn every value into inf or 0.
Result<double> rescale_factor(double strength, double current);

}  // namespace tessaro
