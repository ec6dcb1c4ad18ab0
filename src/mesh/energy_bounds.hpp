// The energy binning of a weight-window plan: one bin spanning the particles of interest.
#pragma once

#include <array>

#include "particle.hpp"
#include "point_kernel/shield.hpp"

namespace tessaro {

// [lower, upper] in eV. Neutrons: [1e-5, max(1.1 E_max, 1e7)]. Photons: from 1000 eV up to 1.1 E_max for
// a photon source, max(1.1 E_max, 1e7) for a neutron source (secondary photons). A photon source too soft
// to reach above 1000 eV gets [1000, 1100], so the pair always increases.
std::array<double, 2> auto_energy_bounds(const Source& source, Particle target);

}  // namespace tessaro
