// The finished weight-window plan, or none when the shield attenuates too little for windows to pay off.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "cancel.hpp"
#include "mesh/mesh_result.hpp"
#include "mesh/quantity.hpp"
#include "particle.hpp"
#include "point_kernel/shield.hpp"

namespace tessaro {

struct WeightWindowPlan {
  std::vector<double> r_grid;                     // cm, nr + 1 edges, strictly increasing
  std::vector<double> energy_bounds;              // eV, nE + 1 edges
  std::vector<std::vector<double>> lower_bounds;  // nE rows of nr values
  double tau_total = 0.0;                         // ln(I_in / I_out) across the shield
};

inline constexpr double kMinPlanTau = 3.0;
inline constexpr std::size_t kMinPlanEdges = 4;  // at least 3 radial bins

// Windows pay off when the quantity falls by at least e^3 across the shield on at least 3 radial bins.
bool passes_skip_gate(double tau_total, std::size_t n_edges);

// No plan for an empty or zero-thickness shield or one that fails the skip-gate. The radial grid is
// built (and may fail) even when the gate then returns no plan; an edge equal to the one before it is
// dropped before the gate counts the bins. The Cancelled error when `cancel` stops it.
MeshResult<std::optional<WeightWindowPlan>> build_weight_windows_maybe(std::span<const Layer> layers,
                                                                       const Source& source,
                                                                       const Quantity& quantity, Particle target,
                                                                       double log_ratio_per_bin,
                                                                       double min_bin_width_cm,
                                                                       Cancel& cancel);

}  // namespace tessaro
