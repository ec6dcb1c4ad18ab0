/*
 * Sweeps the removal-diffusion estimate with no preparation. Each point calls
 * compute_removal_diffusion on its own thicknesses, and the per-pair slot of evaluate_points only
 * remembers the geometry and energy indices for that call.
 */
#include "sweep/removal_diffusion_sweep.hpp"

#include "removal_diffusion/removal_diffusion.hpp"
#include "sweep/sweep_points.hpp"

namespace tessaro {

namespace {

// Nothing is prepared: each point is one whole estimate.
struct Unprepared {
  std::size_t geometry = 0, energy = 0;
};

}  // namespace

Status evaluate_removal_diffusion_sweep(const RemovalDiffusionSweep& sweep, std::size_t first, std::size_t last,
                                        std::span<double> out, Cancel& cancel) {
  // The layers are ignored here, because everything is computed per point in evaluate.
  auto prepare = [](std::span<const Layer>, std::size_t g, std::size_t e) { return Unprepared{g, e}; };
  auto evaluate = [&](Unprepared& p, std::span<const Layer> layers, std::span<double> values) -> Status {
    // The same photon_buildup, either empty or one per layer, serves every point. The same cancel
    // is passed on, so a stop inside the estimate ends the range.
    Result<RemovalDiffusionResult> r = compute_removal_diffusion(layers, sweep.energies[p.energy],
                                                                 sweep.geometries[p.geometry], sweep.photon_buildup,
                                                                 cancel);
    if (!r) return std::move(r).error();
    // Seven values per point, in the order of kRemovalDiffusionFields.
    values[0] = r->neutron_dose;
    values[1] = r->fast_photon_dose;
    values[2] = r->capture_photon_dose;
    values[3] = r->secondary_photon_dose;
    values[4] = r->total_dose;
    values[5] = r->absorptions;
    values[6] = r->total_distance_cm;
    return ok_status();
  };
  return evaluate_points<Unprepared>(sweep.grid, sweep.layers, first, last, kRemovalDiffusionFields, out, cancel,
                                     prepare, evaluate);
}

}  // namespace tessaro
