// Cross sections, dose coefficients and secondary-gamma production at an energy.
#pragma once

#include <string_view>
#include <vector>

#include "particle.hpp"
#include "result.hpp"

namespace tessaro {

// Microscopic neutron removal cross section (barns).
Result<double> nuclide_removal_xs(std::string_view nuclide, double energy_ev);
// Photon cross section per atom (barns).
Result<double> element_photon_xs(std::string_view element, double energy_ev);
// Effective dose per unit fluence (pSv cm^2); the geometry is upper-cased first.
Result<double> dose_coefficient(std::string_view geometry, Particle particle, double energy_ev);

struct GammaLine {
  double energy_ev;
  double xs_barn;
};

struct ContinuumComponent {
  std::vector<double> energy_ev;  // outgoing photon energy grid
  std::vector<double> density;    // per eV
  double xs_barn;                 // production cross section at the incident energy
};

// Never fail: a nuclide without data, or an energy outside it, contributes nothing.
std::vector<GammaLine> secondary_gamma_lines(std::string_view nuclide, double energy_ev);
std::vector<ContinuumComponent> secondary_gamma_continuum(std::string_view nuclide, double energy_ev);

}  // namespace tessaro
