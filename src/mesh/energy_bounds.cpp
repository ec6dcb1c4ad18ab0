#include "mesh/energy_bounds.hpp"

#include "mesh/source_energy.hpp"

namespace tessaro {

namespace {

constexpr double kHeadroom = 1.1;
constexpr double kNeutronLower = 1e-5;     // eV
constexpr double kPhotonLower = 1000.0;    // eV
constexpr double kUpperAtLeast = 1e7;      // eV

// u when u > 1e7, otherwise (NaN included) 1e7.
double at_least_upper(double u) { return u > kUpperAtLeast ? u : kUpperAtLeast; }

}  // namespace

std::array<double, 2> auto_energy_bounds(const Source& source, Particle target) {
  const double u = max_source_energy(source.energy) * kHeadroom;
  if (target == Particle::Neutron) return {kNeutronLower, at_least_upper(u)};
  if (source.particle == Particle::Neutron) return {kPhotonLower, at_least_upper(u)};
  // A photon source below 1000/1.1 eV (or a NaN energy) would give a bin that does not increase.
  return {kPhotonLower, u > kPhotonLower ? u : kPhotonLower * kHeadroom};
}

}  // namespace tessaro
