// The loop shared by the sweeps: a range of grid points, each evaluated on the shield with that point's
// thicknesses, from a preparation made once per (geometry, energy) pair the range meets.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "cancel.hpp"
#include "sweep/sweep_grid.hpp"

namespace tessaro {

// Evaluates points [first, last) of `grid` into `out`, `fields` values per point, in point order.
// prepare(layers, geometry, energy) makes a Prepared for the pair, from the working copy of the layers
// (which stays in place for the whole range); evaluate(prepared, layers, values) fills one point's
// values or returns its error, which ends the range. Only the thicknesses change between points.
// Both poll `cancel` for their work; once it stops, the range ends with the Cancelled error.
template <class Prepared, class Prepare, class Evaluate>
Status evaluate_points(const SweepGrid& grid, std::span<const Layer> shield, std::size_t first, std::size_t last,
                       std::size_t fields, std::span<double> out, Cancel& cancel, Prepare prepare,
                       Evaluate evaluate) {
  std::vector<Layer> layers(shield.begin(), shield.end());
  std::vector<std::optional<Prepared>> prepared(grid.geometries * grid.energies);
  for (std::size_t index = first; index < last; ++index) {
    const GridPoint p = locate(grid, index, layers);
    std::optional<Prepared>& slot = prepared[p.geometry * grid.energies + p.energy];
    if (!slot) slot.emplace(prepare(std::span<const Layer>(layers), p.geometry, p.energy));
    if (cancel.stopped) return cancelled();  // the preparation is incomplete
    Status s = evaluate(*slot, std::span<const Layer>(layers), out.subspan((index - first) * fields, fields));
    if (!s) return s;
  }
  return ok_status();
}

}  // namespace tessaro
