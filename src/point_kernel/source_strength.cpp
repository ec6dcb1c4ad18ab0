/*
 * Turns a result's source strength into a rescaling factor: it checks both strengths, then the
 * quotient, which can reach inf or 0 even when both are valid.
 */
#include "point_kernel/source_strength.hpp"

#include "positive_finite.hpp"

namespace tessaro {

Result<double> rescale_factor(double strength, double current) {
  if (!positive_finite(strength)) return invalid_source_strength(strength);
  if (!positive_finite(current)) return invalid_source_strength(current);
  const double factor = strength / current;
  if (!positive_finite(factor)) return invalid_source_strength(strength);
  return factor;
}

}  // namespace tessaro
