// The secondary-photon dose of a neutron source through the part of a shield inside a radius, prepared
// once for many radii.
//
// compute_secondary_gamma looks up every photon coefficient and dose coefficient afresh on each call,
// and those lookups are most of its cost. Here the neutron coefficients, material resolutions, atomic
// masses, production data, and the photon coefficients and dose coefficients at each distinct photon
// energy are kept across radii; per radius only the attenuation factors and the terms are formed. The
// terms, their order of addition and the errors are those of compute_secondary_gamma on the kept layers,
// bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "data/lookup.hpp"
#include "mesh/shield_truncation.hpp"
#include "point_kernel/shield.hpp"
#include "result.hpp"

namespace tessaro {

// A coefficient looked up on first use and kept.
struct LazyCoefficient {
  enum class State : std::uint8_t { Unknown, Ok, Failed };
  State state = State::Unknown;
  double value = 0.0;  // 0 when failed
};

struct NuclideProduction {
  std::string nuclide;
  std::vector<GammaLine> lines;
  std::vector<ContinuumComponent> continuum;
  std::vector<std::uint32_t> line_slots;  // photon energy slot of each line
  std::vector<std::uint32_t> bin_slots;   // per bin of the components with >= 2 points; kNoSlot: skipped
};

// A nuclide of one layer: its mass fraction's atom density (or the atomic-mass error) and production.
struct LayerNuclide {
  std::optional<KernelError> mass_error;
  double atoms = 0.0;  // per cm^3
  std::size_t production = 0;
};

struct SecondaryPhotonTables {
  static constexpr std::uint32_t kNoSlot = UINT32_MAX;

  std::span<const Layer> layers;
  double energy_ev = 0.0;
  std::string geometry;

  std::vector<double> mu_neutron;     // per layer before `neutron_error_layer`
  std::size_t neutron_error_layer = 0;  // first layer whose neutron coefficient failed, or the count
  std::optional<KernelError> neutron_error;
  std::optional<KernelError> neutron_dose_error;

  std::vector<std::optional<KernelError>> resolution_errors;  // per layer
  std::vector<std::vector<LayerNuclide>> nuclides;           // per layer, in resolved order
  std::vector<NuclideProduction> productions;                // one per distinct nuclide

  std::vector<double> slot_energies;              // distinct photon energies, by bit pattern
  std::vector<LazyCoefficient> photon_mu;         // [slot][layer]
  std::vector<LazyCoefficient> photon_dose;       // [slot]

  // Per-evaluation scratch: exp(-tau) per [slot][emitting layer], valid when its stamp is `epoch`.
  std::vector<double> attenuation;
  std::vector<std::size_t> attenuation_failure;
  std::vector<std::uint64_t> attenuation_stamp;
  std::uint64_t epoch = 0;
};

SecondaryPhotonTables prepare_secondary_photon(std::span<const Layer> layers, double energy_ev,
                                               const std::string& geometry);

// The secondary_photon_dose of compute_secondary_gamma(kept layers, energy, geometry, no build-up).
Result<double> secondary_photon_dose(SecondaryPhotonTables& tables, const Truncation& cut);

}  // namespace tessaro
