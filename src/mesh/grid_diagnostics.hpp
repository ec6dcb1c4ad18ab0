// Diagnostics of any list of radial bin edges against a shield.
#pragma once

#include <cstddef>
#include <span>

#include "cancel.hpp"
#include "point_kernel/shield.hpp"
#include "result.hpp"

namespace tessaro {

struct GridDiagnostics {
  std::size_t n_bins = 0;
  double min_bin_width_cm = 0.0;
  double max_bin_width_cm = 0.0;
  std::size_t bins_in_voids = 0;     // bins whose midpoint lies in a void layer
  double total_thickness_cm = -0.0;  // summed from -0.0: no layers give -0.0
};

// Accepts any edges, unsorted or repeated; NaN widths are skipped. Each bin walks the layers to find
// the one holding its midpoint; the Cancelled error when `cancel` stops the walk.
Result<GridDiagnostics> grid_diagnostics(std::span<const double> edges, std::span<const Layer> layers,
                                         Cancel& cancel);

}  // namespace tessaro
