// The removal-diffusion estimate over a grid of thicknesses, source energies and dose geometries.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cancel.hpp"
#include "energy_spec.hpp"
#include "point_kernel/buildup.hpp"
#include "point_kernel/shield.hpp"
#include "sweep/sweep_grid.hpp"

namespace tessaro {

struct RemovalDiffusionSweep {
  std::vector<Layer> layers;             // the swept layers' thicknesses are replaced point by point
  std::vector<EnergySpec> energies;      // neutron source energies, one per energy of the grid
  std::vector<std::string> geometries;   // one per geometry of the grid
  std::vector<std::optional<BuildupModel>> photon_buildup;  // empty, or one per layer
  SweepGrid grid;
};

// Per point: neutron dose, fast-neutron photon dose, capture photon dose, secondary photon dose, total
// dose, absorptions per source neutron and distance, in the result's order.
inline constexpr std::size_t kRemovalDiffusionFields = 7;

// Points [first, last) into `out`; the first failing point's error, or Cancelled.
Status evaluate_removal_diffusion_sweep(const RemovalDiffusionSweep& sweep, std::size_t first, std::size_t last,
                                        std::span<double> out, Cancel& cancel);

}  // namespace tessaro
