// The radial mesh of a weight-window plan: bin edges in cm from the source to the outer surface.
#pragma once

#include <span>
#include <vector>

#include "cancel.hpp"
#include "mesh/importance_evaluator.hpp"
#include "mesh/mesh_result.hpp"
#include "mesh/quantity.hpp"
#include "point_kernel/shield.hpp"

namespace tessaro {

// Edges placed so that, within each layer, tau rises by `log_ratio_per_bin` from edge to edge; every
// layer boundary is a candidate edge; bins narrower than `min_bin_width_cm` are then merged. A
// non-finite or non-positive log ratio leaves the layer boundaries alone; a non-positive or NaN
// minimum width merges nothing. An edge list beyond kMaxRadialEdges is refused before it is built.
// The Cancelled error when `cancel` stops it.
MeshResult<std::vector<double>> build_radial_grid(std::span<const Layer> layers, const Source& source,
                                                  const Quantity& quantity, double log_ratio_per_bin,
                                                  double min_bin_width_cm, Cancel& cancel);

// The same with the importance function already prepared for these layers, source and quantity.
MeshResult<std::vector<double>> build_radial_grid(ImportanceEvaluator& importance, double log_ratio_per_bin,
                                                  double min_bin_width_cm, Cancel& cancel);

// Drops interior edges closer than `min_bin_width_cm` to the last kept edge; a too-narrow last bin is
// merged into the one before it.
std::vector<double> merge_narrow_bins(const std::vector<double>& edges, double min_bin_width_cm);

// The edges with each one that does not lie beyond the edge before it dropped: strictly increasing, as
// a mesh of spherical shells must be (a layer too thin to move the running sum, or no merging of
// narrow bins, can leave a zero-width bin).
std::vector<double> drop_repeated_edges(std::vector<double> edges);

}  // namespace tessaro
