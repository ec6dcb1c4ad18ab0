// Thin-plate-spline fit of ln B over several axes, smoothed by each point's relative uncertainty.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "cancel.hpp"
#include "fit/fit_model.hpp"
#include "fit/point_data.hpp"

namespace tessaro::fit {

// What every quantity of one fit shares: scaled centres and the kernel matrix between them.
struct ThinPlateBasis {
  std::size_t n = 0;            // points
  std::size_t d = 0;            // axes
  std::vector<double> scales;   // max(1, max |x_k|) per axis
  std::vector<double> centres;  // n × d, x / scales
  std::vector<double> kernel;   // n × n, φ(‖u_i − u_j‖)
};

// x: n × d coordinates, row by point, columns in axis order. Incomplete when `cancel` stops it.
ThinPlateBasis make_thin_plate_basis(std::span<const double> x, std::size_t n, std::size_t d, Cancel& cancel);

// Solves the (n + d + 1) system for the quantity's targets ln y. A singular or nearly singular system
// (a pivot below 1e-15) is solved in the least-squares sense instead. Meaningless when `cancel` stops it.
ThinPlateSpline fit_thin_plate_spline(const ThinPlateBasis& basis, const PointData& data, Cancel& cancel);

}  // namespace tessaro::fit
