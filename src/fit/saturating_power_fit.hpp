// Weighted least-squares fit of the saturating power form along one axis (coupled-photon build-up).
#pragma once

#include <span>

#include "cancel.hpp"
#include "fit/fit_model.hpp"
#include "fit/point_data.hpp"

namespace tessaro::fit {

// Σ((B(x_i) − y_i)/σ_i)², or 1e30 unless k > 0, p >= 0, c > 0 (all finite) and the sum stays finite.
double saturating_power_objective(const SaturatingPower& m, std::span<const double> x0, const PointData& data);

// Meaningless when `cancel` stops it.
SaturatingPower fit_saturating_power(std::span<const double> x0, const PointData& data, Cancel& cancel);

}  // namespace tessaro::fit
