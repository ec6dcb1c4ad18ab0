// A grid of calculation points on one shield: the dose geometries, the source energies and the
// thicknesses of some of its layers are the axes. Points are numbered row-major over
// (geometry, energy, thickness axes in the given order), the last axis varying fastest.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "point_kernel/shield.hpp"
#include "result.hpp"

namespace tessaro {

struct ThicknessAxis {
  std::size_t layer = 0;       // index into the shield's layers
  std::vector<double> values;  // cm
};

struct SweepGrid {
  std::size_t geometries = 1;
  std::size_t energies = 1;
  std::vector<ThicknessAxis> thickness;
};

// The number of points; false when it does not fit in a std::size_t.
bool point_count(const SweepGrid& grid, std::size_t& count);

// InvalidThickness for the first axis value that the Layer constructor would refuse (anything but a
// finite number above zero).
Status check_thicknesses(std::span<const ThicknessAxis> axes);

// Point `index`: its geometry and energy, with the swept layers' thicknesses written into `layers`.
struct GridPoint {
  std::size_t geometry = 0;
  std::size_t energy = 0;
};
GridPoint locate(const SweepGrid& grid, std::size_t index, std::span<Layer> layers);

}  // namespace tessaro
