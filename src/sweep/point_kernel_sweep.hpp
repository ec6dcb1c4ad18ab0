// Transmission, flux and dose over a grid of thicknesses, source energies and dose geometries, each
// point equal bit for bit to compute_flux / compute_flux_spectrum / compute_dose on that point's shield:
// the layer coefficients and dose coefficients are prepared once per energy and geometry, and every
// point sums them over its own thicknesses in the same order.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "cancel.hpp"
#include "energy_spec.hpp"
#include "particle.hpp"
#include "point_kernel/buildup.hpp"
#include "point_kernel/shield.hpp"
#include "sweep/sweep_grid.hpp"

namespace tessaro {

struct PointKernelSweep {
  std::vector<Layer> layers;            // the swept layers' thicknesses are replaced point by point
  Particle particle = Particle::Photon;
  std::vector<EnergySpec> energies;     // one per energy of the grid
  std::vector<std::string> geometries;  // one per geometry of the grid; none: flux without dose
  std::vector<BuildupModel> models;     // one per geometry, or one without geometries
  SweepGrid grid;
};

// Per point: dose (NaN without geometries), flux, optical thickness, transmission fraction, build-up
// factor and distance, the fields of the calculation's result in their order.
inline constexpr std::size_t kPointKernelFields = 6;

// Points [first, last) into `out` (kPointKernelFields per point); the first failing point's error, or
// the Cancelled error once `cancel` stops the range.
Status evaluate_point_kernel_sweep(const PointKernelSweep& sweep, std::size_t first, std::size_t last,
                                   std::span<double> out, Cancel& cancel);

}  // namespace tessaro
