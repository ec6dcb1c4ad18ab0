// Point-kernel transmission, flux and dose at the outer surface of a spherical shield.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cancel.hpp"
#include "point_kernel/buildup.hpp"
#include "point_kernel/shield.hpp"
#include "point_kernel/truncation.hpp"

namespace tessaro {

inline constexpr double kFourPi = 12.566370614359172;
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kPicoSievert = 1e-12;

struct CalcResult {
  std::optional<double> dose;
  double flux = 0.0;
  double optical_thickness = 0.0;
  double transmission_fraction = 0.0;
  double buildup_factor = 0.0;
  double total_distance_cm = 0.0;
  double source_strength = 1.0;
};

// Each layer coefficient looked up is work for `cancel` (a lookup); a stopped computation returns the
// Cancelled error.
Result<double> compute_transmission(std::span<const Layer> layers, const EnergySpec& spec, Particle particle,
                                    Cancel& cancel);
Result<CalcResult> compute_flux(std::span<const Layer> layers, double energy_ev, Particle particle,
                                const BuildupModel& model, Cancel& cancel);
Result<CalcResult> compute_flux_spectrum(std::span<const Layer> layers, std::span<const EnergyLine> lines,
                                         Particle particle, const BuildupModel& model, Cancel& cancel);
Result<CalcResult> compute_dose(std::span<const Layer> layers, const EnergySpec& spec, Particle particle,
                                std::string_view geometry, const BuildupModel& model, Cancel& cancel);

// The layers' coefficients at one energy, looked up in layer order up to the first that cannot be
// evaluated (or until `cancel` stops the lookups: the error is then Cancelled). Nothing is looked up for
// an energy that is not > 0.
struct LayerCoefficients {
  double energy_ev = 0.0;
  std::vector<double> mu;            // 1/cm, one per layer before the failing one
  std::optional<KernelError> error;  // the error of layer mu.size(), when that one failed
};

LayerCoefficients layer_coefficients(std::span<const Layer> layers, double energy_ev, Particle particle,
                                     Cancel& cancel);

// compute_flux on the kept layers of `cut`, from their coefficients at `c.energy_ev`: the same checks,
// the optical depth and radius summed in layer order, the same result.
Result<CalcResult> flux_through(std::span<const Layer> layers, const Truncation& cut, const LayerCoefficients& c,
                                const BuildupModel& model);

// A source prepared for point-kernel values on truncations of one shield: the spectrum's normalised
// weights (or why there are none), and per source energy its layer coefficients and, when a geometry
// was given, its dose coefficient.
struct PointKernelSource {
  bool is_spectrum = false;
  std::optional<KernelError> weights_error;
  std::vector<double> weights;
  std::vector<LayerCoefficients> energies;
  std::vector<Result<double>> dose_coefficients;  // empty without a geometry
};

// A stopped preparation leaves `cancel.stopped` set and is not to be evaluated.
PointKernelSource prepare_point_kernel(std::span<const Layer> layers, const EnergySpec& spec, Particle particle,
                                       const std::string_view* geometry, Cancel& cancel);

// compute_flux / compute_flux_spectrum (without a geometry) or compute_dose (with one) on the kept
// layers of `cut`, bit for bit.
Result<CalcResult> point_kernel_through(std::span<const Layer> layers, const Truncation& cut,
                                        const PointKernelSource& source, const BuildupModel& model);

// A new result with flux and dose rescaled to `strength` (see rescale_factor).
Result<CalcResult> scale(const CalcResult& result, double strength);

}  // namespace tessaro
