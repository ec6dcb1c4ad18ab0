// The coupled neutron -> secondary-gamma dose of one shield, neutron energy, geometry and build-up
// model, prepared once and evaluated on any truncation of the shield (its first layers, the last of
// them possibly thinner; the whole shield is one truncation). compute_secondary_gamma is one evaluation
// on the whole shield; the weight-window planner evaluates the same preparation at many radii.
//
// The preparation keeps what depends on materials and energies only: the neutron coefficients and dose
// coefficient, each layer's resolved nuclides with their atom densities, each nuclide's production data
// with a slot per distinct photon energy, and the photon coefficients and dose coefficients per slot
// (PhotonTables, filled on first use). An evaluation forms what depends on the thicknesses (depths,
// radii, attenuation factors) and the terms, in the order of compute_secondary_gamma_reference on the
// kept layers, with its values and errors bit for bit.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cancel.hpp"
#include "data/lookup.hpp"
#include "point_kernel/buildup.hpp"
#include "point_kernel/calc.hpp"
#include "point_kernel/truncation.hpp"
#include "secondary_gamma/photon_tables.hpp"
#include "secondary_gamma/secondary_gamma.hpp"

namespace tessaro {

// One nuclide's production at the neutron energy, with the photon-energy slot of every line and bin.
struct NuclideProduction {
  static constexpr PhotonTables::Slot kSkippedBin = UINT32_MAX;

  std::string nuclide;
  std::vector<GammaLine> lines;
  std::vector<ContinuumComponent> continuum;
  std::vector<PhotonTables::Slot> line_slots;  // one per line
  std::vector<PhotonTables::Slot> bin_slots;   // per component with >= 2 points, bins k = 1 .. m-1
};

// A nuclide of one layer: its atom density (or the atomic-mass error) and its production.
struct LayerNuclide {
  std::optional<KernelError> mass_error;
  double atoms = 0.0;  // per cm^3
  std::size_t production = 0;
};

struct PreparedSecondaryGamma {
  std::span<const Layer> layers;  // the caller's layers; must outlive the preparation
  double energy_ev = 0.0;
  BuildupModel model;

  LayerCoefficients neutron;                     // neutron coefficients of the layers
  std::optional<Result<double>> neutron_dose_coefficient;
  std::vector<std::optional<KernelError>> resolution_errors;  // per layer
  std::vector<std::vector<LayerNuclide>> nuclides;            // per layer, in resolved order
  std::vector<NuclideProduction> productions;                 // one per distinct nuclide
  std::optional<PhotonTables> photons;  // absent when the energy is refused
};

// A preparation stopped by `cancel` (which then stays stopped) is incomplete and not to be evaluated.
PreparedSecondaryGamma prepare_secondary_gamma(std::span<const Layer> layers, double energy_ev,
                                               std::string geometry, const BuildupModel& model, Cancel& cancel);

// compute_secondary_gamma on the kept layers of `cut`; the Cancelled error when `cancel` stops it.
Result<SecondaryGammaResult> evaluate_secondary_gamma(PreparedSecondaryGamma& prepared, const Truncation& cut,
                                                      Cancel& cancel);

}  // namespace tessaro
