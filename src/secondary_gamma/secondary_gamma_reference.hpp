// The secondary-gamma dose in the plain order of operations: every lookup is made where the formula
// needs it, nothing is cached. It is the yardstick for compute_secondary_gamma, which must agree with
// it bit for bit, and it can record every term it adds to the photon dose.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "secondary_gamma/secondary_gamma.hpp"

namespace tessaro {

// One contribution to the secondary-photon dose: a discrete line, or one bin of a continuum component.
struct SecondaryGammaTerm {
  std::size_t layer = 0;
  std::string nuclide;
  bool continuum = false;
  double photon_energy_ev = 0.0;  // the line energy or the bin midpoint
  double dose = 0.0;              // Sv per source neutron
};

// Same contract as compute_secondary_gamma. When `terms` is given, every term added to the photon
// dose is appended to it, in the order of addition.
Result<SecondaryGammaResult> compute_secondary_gamma_reference(std::span<const Layer> layers, double energy_ev,
                                                               std::string_view geometry,
                                                               const BuildupModel& model,
                                                               std::vector<SecondaryGammaTerm>* terms = nullptr);

}  // namespace tessaro
