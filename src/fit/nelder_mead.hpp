// Downhill-simplex minimiser in three parameters, with fixed coefficients, tolerance and iteration
// limit so that a fit is reproducible bit for bit.
#pragma once

#include <array>
#include <functional>

#include "cancel.hpp"

namespace tessaro::fit {

using Params3 = std::array<double, 3>;
using Objective3 = std::function<double(const Params3&)>;

// Minimises `objective` from a simplex of `start` and start plus each step on its own coordinate.
// Returns the vertex with the lowest objective (the first of equal ones) after convergence
// (|f_worst − f_best| < 1e-10·(|f_best| + 1)) or 1000 iterations. Polls `cancel` once per iteration (the
// objective counts its own work) and returns the best vertex so far when it stops.
Params3 nelder_mead(const Objective3& objective, const Params3& start, const Params3& steps, Cancel& cancel);

}  // namespace tessaro::fit
