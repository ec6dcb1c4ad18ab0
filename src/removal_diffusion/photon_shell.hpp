// Photons emitted uniformly and isotropically from a thin spherical shell inside the shield, seen at
// a point of its outer surface: the flux with the photons' build-up, for the removal-diffusion estimate.
#pragma once

#include <optional>
#include <vector>

#include "point_kernel/buildup.hpp"
#include "result.hpp"

namespace tessaro {

// The photon dose build-up used where the caller gives no model: B = 1 + a tau^b, a and b linear in
// ln E through the dose (AP) build-up of a point source at the centre of a water sphere seen at its
// outer (vacuum) surface, as OpenMC gives it at 3 and 10 mean free paths for 0.662, 1.25 and 6 MeV
// (benchmarks/results/validation-quick.csv), and held at the end values outside that range. It fits
// water, concrete and iron within about 30 % there; heavy materials (lead, tungsten) build up less.
double default_photon_buildup(double energy_ev, double tau);

// The build-up factor of `model` for photons of `energy_ev`: an analytical model gives the same factor
// at every energy, a table its factor at the energy; the default above where there is no model, or
// where the model's table does not reach the energy.
Result<double> photon_buildup(const std::optional<BuildupModel>& model, double energy_ev, double tau);

// With mu the mean attenuation along the way, a shell of radius r emitting S photons gives, at the
// outer surface R, the flux S / (8 pi r R) * (E(mu (R - r)) - E(mu (R + r))), where
// E(tau) = integral from tau to infinity of B(t) exp(-t) / t dt. The table holds E on a grid in ln tau.
class ShellKernel {
 public:
  // Fails with the build-up model's error.
  static Result<ShellKernel> make(const std::optional<BuildupModel>& model, double energy_ev);
  double tail(double tau) const;  // E(tau)
  // The flux at the outer surface R per photon emitted by the shell at r, whose optical distance to
  // the surface along the radius is tau.
  double flux(double r, double outer_radius, double tau) const;

 private:
  std::vector<double> tail_;  // E at kFirstLog + k * step
  double b0_ = 1.0;           // B at the table's first point: E grows as -B ln tau below it
};

}  // namespace tessaro
