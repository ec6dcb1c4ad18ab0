// The secondary-gamma dose of a whole shield: one evaluation of its preparation, in which every
// nuclide's production data, every photon coefficient and every dose coefficient is looked up once.
#include "secondary_gamma/secondary_gamma.hpp"

#include <string>

#include "secondary_gamma/prepared_secondary_gamma.hpp"

namespace tessaro {

Result<SecondaryGammaResult> compute_secondary_gamma(std::span<const Layer> layers, double energy_ev,
                                                     std::string_view geometry, const BuildupModel& model,
                                                     Cancel& cancel) {
  PreparedSecondaryGamma prepared =
      prepare_secondary_gamma(layers, energy_ev, std::string(geometry), model, cancel);
  return evaluate_secondary_gamma(prepared, whole_shield(layers), cancel);
}

}  // namespace tessaro
