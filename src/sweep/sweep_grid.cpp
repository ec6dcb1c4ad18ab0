/*
 * Counts a grid's points with an overflow check, checks every thickness value, and maps a point
 * index to its geometry, energy and swept thicknesses. The index is split as a mixed-radix number,
 * with the last thickness axis varying fastest.
 */
#include "sweep/sweep_grid.hpp"

#include <limits>
#include <optional>
#include <utility>

namespace tessaro {

bool point_count(const SweepGrid& grid, std::size_t& count) {
  std::size_t n = 1;
  auto times = [&n](std::size_t k) {
    // Refuses a product that would pass SIZE_MAX; an axis of size zero makes the count zero.
    if (k != 0 && n > std::numeric_limits<std::size_t>::max() / k) return false;
    n *= k;
    return true;
  };
  if (!times(grid.geometries) || !times(grid.energies)) return false;
  for (const ThicknessAxis& axis : grid.thickness)
    if (!times(axis.values.size())) return false;
  count = n;
  return true;
}

Status check_thicknesses(std::span<const ThicknessAxis> axes) {
  for (const ThicknessAxis& axis : axes) {
    for (double t : axis.values) {
      // A layer without a material is built only to reuse the Layer thickness check.
      Result<Layer> layer = make_layer(t, std::nullopt);
      if (!layer) return std::move(layer).error();
    }
  }
  return ok_status();
}

GridPoint locate(const SweepGrid& grid, std::size_t index, std::span<Layer> layers) {
  // Peels radices from the last axis. Example: 2 geometries, 3 energies, axes of 4 and 5 values,
  // index 37. The last axis gets 37 % 5 = 2, leaving 7; the first gets 7 % 4 = 3, leaving 1;
  // energy 1, geometry 0.
  for (std::size_t a = grid.thickness.size(); a-- > 0;) {
    const ThicknessAxis& axis = grid.thickness[a];
    layers[axis.layer].thickness = axis.values[index % axis.values.size()];
    index /= axis.values.size();
  }
  GridPoint p;
  p.energy = index % grid.energies;
  p.geometry = index / grid.energies;
  return p;
}

}  // namespace tessaro
