// The removal-diffusion estimate of the neutron and secondary-photon dose at the outer surface of a
// spherical shield around a neutron point source (see docs/guide/removal_diffusion.md):
//
// 1. The uncollided beam leaves the source with the removal kernel's cross section (total - elastic/2),
//    hydrogen's whole cross section removing (a collision with hydrogen halves the energy on average).
// 2. The removed neutrons feed a few-group diffusion calculation in the same shells: elastic removals
//    land below the source energy as isotropic centre-of-mass scattering puts them, inelastic ones in
//    an evaporation spectrum; each group slows down into the lower ones (elastic and inelastic
//    scattering by every nuclide, from its mass) down to the thermal group (a Maxwellian at 293.6 K).
//    Resonance cross sections are self-shielded by the rest of each layer's material (Bondarenko).
// 3. Every group's neutrons make photons by the nuclides' secondary-gamma data: "capture" photons by
//    absorption, "fast" ones by the rest (inelastic scattering and the uncollided beam's reactions).
// 4. Photons go to the surface from thin shells of the mesh, attenuated with the module's photon
//    coefficients and multiplied by a photon build-up factor.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "cancel.hpp"
#include "energy_spec.hpp"
#include "point_kernel/buildup.hpp"
#include "point_kernel/shield.hpp"
#include "result.hpp"

namespace tessaro {

struct RemovalDiffusionResult {
  double neutron_dose = 0.0;          // Sv per source neutron
  double fast_photon_dose = 0.0;      // photons made by neutrons other than by absorption
  double capture_photon_dose = 0.0;   // photons made by absorption (capture, (n, alpha))
  double secondary_photon_dose = 0.0; // their sum
  double total_dose = 0.0;            // neutron + secondary photon
  double absorptions = 0.0;           // neutrons absorbed in the shield per source neutron
  double total_distance_cm = 0.0;
};

// The source energies the groups cover (eV).
inline constexpr double kRemovalDiffusionMinEnergy = 1e-3;  // the neutron dose table's first energy
inline constexpr double kRemovalDiffusionMaxEnergy = 2e7;

// `photon_buildup`: empty (the default build-up everywhere) or one entry per layer, none for the
// default. Photons reaching the surface take the build-up of the outermost layer with material.
// Fails with InvalidEnergy for an energy <= 0 (0 for an empty spectrum or weights summing to <= 0),
// EnergyOutOfRange outside [1e-3, 2e7] eV, InvalidThickness(0) for no layer, the errors of the data
// lookups (an unknown nuclide, one without group constants, an unknown geometry) and of a build-up
// model, and Cancelled.
Result<RemovalDiffusionResult> compute_removal_diffusion(std::span<const Layer> layers, const EnergySpec& energy,
                                                         std::string_view geometry,
                                                         std::span<const std::optional<BuildupModel>> photon_buildup,
                                                         Cancel& cancel);

}  // namespace tessaro
