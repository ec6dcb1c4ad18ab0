/*
 * Sweeps the secondary-gamma dose. One preparation is made per (geometry, energy) pair from the
 * working layers. Each point evaluates it on the whole shield with that point's thicknesses and
 * writes four values.
 */
#include "sweep/secondary_gamma_sweep.hpp"

#include "cancel.hpp"
#include "point_kernel/truncation.hpp"
#include "secondary_gamma/prepared_secondary_gamma.hpp"
#include "sweep/sweep_points.hpp"

namespace tessaro {

Status evaluate_secondary_gamma_sweep(const SecondaryGammaSweep& sweep, std::size_t first, std::size_t last,
                                      std::span<double> out, Cancel& cancel) {
  auto prepare = [&](std::span<const Layer> layers, std::size_t g, std::size_t e) {
    // The preparation keeps a span of these working layers. evaluate_points keeps them in place
    // for the whole range, so the span stays valid while each point's thicknesses are written.
    return prepare_secondary_gamma(layers, sweep.energies[e], sweep.geometries[g], sweep.models[g], cancel);
  };
  auto evaluate = [&](PreparedSecondaryGamma& p, std::span<const Layer> layers, std::span<double> values) -> Status {
    // Only the thicknesses differ from the shield the preparation saw, and the preparation holds
    // only what depends on materials and energies.
    Result<SecondaryGammaResult> r = evaluate_secondary_gamma(p, whole_shield(layers), cancel);
    if (!r) return std::move(r).error();
    values[0] = r->neutron_dose;
    values[1] = r->secondary_photon_dose;
    values[2] = r->total_dose;
    values[3] = r->total_distance_cm;
    return ok_status();
  };
  return evaluate_points<PreparedSecondaryGamma>(sweep.grid, sweep.layers, first, last, kSecondaryGammaFields, out,
                                                 cancel, prepare, evaluate);
}

}  // namespace tessaro
