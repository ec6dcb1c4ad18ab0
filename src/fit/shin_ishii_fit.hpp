// Weighted least-squares fit of the Shin-Ishii double exponential along one axis.
#pragma once

#include <span>

#include "cancel.hpp"
#include "fit/fit_model.hpp"
#include "fit/point_data.hpp"

namespace tessaro::fit {

// The objective: Σ((B(x_i) − y_i)/σ_i)² plus 1000 × the squares of the negative values of B on 100
// points from 0 to 3·max(x); 1e30 when not finite.
double shin_ishii_objective(const ShinIshii& m, std::span<const double> x0, const PointData& data,
                            std::span<const double> penalty_grid);

// The grid of the negativity penalty: (k / 99)·3·xmax for k = 0..99.
std::vector<double> shin_ishii_penalty_grid(std::span<const double> x0);

// Meaningless when `cancel` stops it.
ShinIshii fit_shin_ishii(std::span<const double> x0, const PointData& data, Cancel& cancel);

}  // namespace tessaro::fit
