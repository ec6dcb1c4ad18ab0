// Coupled neutron -> secondary-gamma dose for a monoenergetic neutron point source.
#pragma once

#include <span>
#include <string_view>

#include "cancel.hpp"
#include "point_kernel/buildup.hpp"
#include "point_kernel/shield.hpp"

namespace tessaro {

struct SecondaryGammaResult {
  double neutron_dose = 0.0;
  double secondary_photon_dose = 0.0;
  double total_dose = 0.0;
  double total_distance_cm = 0.0;
  double source_strength = 1.0;
};

// A freshly computed result (per source particle): the two doses, their sum and the distance.
inline SecondaryGammaResult secondary_gamma_result(double neutron_dose, double photon_dose, double distance_cm) {
  return SecondaryGammaResult{neutron_dose, photon_dose, neutron_dose + photon_dose, distance_cm, 1.0};
}

// Stops, with the Cancelled error, when `cancel` asks it to.
Result<SecondaryGammaResult> compute_secondary_gamma(std::span<const Layer> layers, double energy_ev,
                                                     std::string_view geometry, const BuildupModel& model,
                                                     Cancel& cancel);

// A new result with the three doses rescaled to `strength` (see rescale_factor).
Result<SecondaryGammaResult> scale(const SecondaryGammaResult& result, double strength);

}  // namespace tessaro
