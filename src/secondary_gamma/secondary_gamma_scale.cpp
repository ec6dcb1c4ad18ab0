#include "secondary_gamma/secondary_gamma.hpp"

namespace tessaro {

Result<SecondaryGammaResult> scale(const SecondaryGammaResult& result, double strength) {
  if (!(strength > 0.0)) return invalid_source_strength(strength);  // NaN included
  const double ratio = strength / result.source_strength;
  SecondaryGammaResult out = result;
  out.neutron_dose = result.neutron_dose * ratio;
  out.secondary_photon_dose = result.secondary_photon_dose * ratio;
  out.total_dose = result.total_dose * ratio;
  out.source_strength = strength;
  return out;
}

}  // namespace tessaro
