/*
 * Rescales a secondary-gamma result to a new source strength. The rescale_factor ratio multiplies
 * the three doses, the distance is kept, and the new strength is recorded so that later rescaling
 * starts from it.
 */
#include "point_kernel/source_strength.hpp"
#include "secondary_gamma/secondary_gamma.hpp"

namespace tessaro {

Result<SecondaryGammaResult> scale(const SecondaryGammaResult& result, double strength) {
  const Result<double> ratio = rescale_factor(strength, result.source_strength);
  if (!ratio) return ratio.error();
  SecondaryGammaResult out = result;
  out.neutron_dose = result.neutron_dose * *ratio;
  out.secondary_photon_dose = result.secondary_photon_dose * *ratio;
  out.total_dose = result.total_dose * *ratio;
  out.source_strength = strength;
  return out;
}

}  // namespace tessaro
