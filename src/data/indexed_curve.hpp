// A cross-section curve together with what its record knows beyond the arrays: the grid's bounds
// and the bucket index that narrows the search of the grid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "data/tables.hpp"

namespace tessaro::data {

struct IndexedCurve {
  CurveView curve;
  double first;                 // curve.grid.front()
  double last;                  // curve.grid.back()
  const std::uint32_t* starts;  // bucket index (tools/tablegen/binfmt.py), or null
};

std::optional<IndexedCurve> indexed_neutron_curve(std::string_view nuclide);
std::optional<IndexedCurve> indexed_photon_curve(std::string_view element);

// Exactly log_log_interpolate(c.curve.grid, c.curve.values, x), found faster.
std::optional<double> interpolate(const IndexedCurve& c, double x);

}  // namespace tessaro::data
