// Thicknesses, densities, energies and source strengths are finite numbers above zero: NaN and the
// infinities are refused like zero and negative values, since either would turn every result into
// NaN, 0 or inf without a word.
#pragma once

#include <cmath>

namespace tessaro {

inline bool positive_finite(double x) { return x > 0.0 && std::isfinite(x); }

}  // namespace tessaro
