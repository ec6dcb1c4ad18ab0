// The attenuation profile of a shield: tau(r) = ln(I_ref / I(r)) sampled at 1025 radii.
#pragma once

#include <array>
#include <cstddef>

#include "cancel.hpp"
#include "mesh/importance_evaluator.hpp"
#include "result.hpp"

namespace tessaro {

inline constexpr std::size_t kProfileIntervals = 1024;

struct TauProfile {
  std::array<double, kProfileIntervals + 1> radii{};  // k x T / 1024
  std::array<double, kProfileIntervals + 1> tau{};    // >= 0, non-decreasing
};

// I_ref is taken at r_ref = max(b_1, 1e-6) x 0.001 + 1e-6 (b_1 the first layer's outer radius, 1e-6 for
// no layers). The first failing importance evaluation is returned (Cancelled when `cancel` stops it).
Result<TauProfile> build_tau_profile(ImportanceEvaluator& importance, double total_thickness, Cancel& cancel);

// Linear interpolation in the profile; constant beyond its ends.
double tau_at(const TauProfile& profile, double r_cm);

}  // namespace tessaro
