// One-group diffusion in concentric spherical shells, by finite volumes on a radial mesh, with a
// vacuum boundary (Marshak: no incoming partial current) at the outer surface.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "point_kernel/shield.hpp"

namespace tessaro {

// Cells of at most kMaxCellCm, at least kMinCellsPerLayer and at most kMaxCellsPerLayer a layer.
struct RadialMesh {
  std::vector<double> edges;        // cm, edges[0] = 0, one more than cells
  std::vector<std::size_t> layer;   // the layer of each cell
  std::vector<double> volume;       // cm^3
  std::size_t cells() const { return layer.size(); }
};

inline constexpr double kMaxCellCm = 1.0;
inline constexpr std::size_t kMinCellsPerLayer = 4;
inline constexpr std::size_t kMaxCellsPerLayer = 400;

RadialMesh radial_mesh(std::span<const Layer> layers);

// Solves -div(D grad phi) + sigma phi = q for the cell averages phi (1/cm^2), q being the neutrons
// put into each cell (per source neutron), D (cm) and sigma (1/cm) given per cell; returns the
// scalar flux of the neutrons leaving through the outer surface, seen just outside it (where a
// detector or a Monte Carlo tally shell sees no neutron coming back). `work` is scratch space.
double solve_shell_diffusion(const RadialMesh& mesh, std::span<const double> d, std::span<const double> sigma,
                             std::span<const double> q, std::span<double> phi, std::vector<double>& work);

}  // namespace tessaro
