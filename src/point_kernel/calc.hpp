// Point-kernel transmission, flux and dose at the outer surface of a spherical shield.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "point_kernel/buildup.hpp"
#include "point_kernel/shield.hpp"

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

Result<double> compute_transmission(std::span<const Layer> layers, const EnergySpec& spec, Particle particle);
Result<CalcResult> compute_flux(std::span<const Layer> layers, double energy_ev, Particle particle,
                                const BuildupModel& model);
Result<CalcResult> compute_flux_spectrum(std::span<const Layer> layers, std::span<const EnergyLine> lines,
                                         Particle particle, const BuildupModel& model);
Result<CalcResult> compute_dose(std::span<const Layer> layers, const EnergySpec& spec, Particle particle,
                                std::string_view geometry, const BuildupModel& model);

// A new result with flux and dose rescaled to `strength` (> 0, else InvalidSourceStrength).
Result<CalcResult> scale(const CalcResult& result, double strength);

}  // namespace tessaro
