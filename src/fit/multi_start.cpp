/*
 * Runs nelder_mead from each start and re-evaluates the objective at its result to compare
 * candidates.
 */
#include "fit/multi_start.hpp"

#include <cmath>
#include <limits>

namespace tessaro::fit {

Params3 multi_start_minimum(const Objective3& objective, std::span<const Params3> starts, const Params3& steps,
                            Cancel& cancel) {
  Params3 best = starts[0];
  // Starting at infinity lets the first finite value win; NaN or infinite values never do.
  double best_value = std::numeric_limits<double>::infinity();
  for (const Params3& start : starts) {
    const Params3 candidate = nelder_mead(objective, start, steps, cancel);
    if (cancel.stopped) break;
    const double value = objective(candidate);
    if (std::isfinite(value) && value < best_value) {
      best = candidate;
      best_value = value;
    }
  }
  return best;
}

}  // namespace tessaro::fit
