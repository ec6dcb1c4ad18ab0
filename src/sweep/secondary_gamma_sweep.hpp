// The coupled neutron -> secondary-gamma dose over a grid of thicknesses, neutron energies and dose
// geometries, each point equal bit for bit to compute_secondary_gamma on that point's shield: the
// calculation is prepared once per energy and geometry and evaluated on every point's thicknesses.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "cancel.hpp"
#include "point_kernel/buildup.hpp"
#include "point_kernel/shield.hpp"
#include "sweep/sweep_grid.hpp"

namespace tessaro {

struct SecondaryGammaSweep {
  std::vector<Layer> layers;            // the swept layers' thicknesses are replaced point by point
  std::vector<double> energies;         // neutron energies (eV), one per energy of the grid
  std::vector<std::string> geometries;  // one per geometry of the grid
  std::vector<BuildupModel> models;     // the neutron build-up, one per geometry
  SweepGrid grid;
};

// Per point: neutron dose, secondary photon dose, total dose and distance, in the result's order.
inline constexpr std::size_t kSecondaryGammaFields = 4;

// Points [first, last) into `out` (kSecondaryGammaFields per point); the first failing point's error,
// or the Cancelled error once `cancel` stops the range.
Status evaluate_secondary_gamma_sweep(const SecondaryGammaSweep& sweep, std::size_t first, std::size_t last,
                                      std::span<double> out, Cancel& cancel);

}  // namespace tessaro
