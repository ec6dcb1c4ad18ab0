// The part of a shield that lies inside a radius.
#pragma once

#include <cstddef>
#include <span>

#include "point_kernel/shield.hpp"

namespace tessaro {

// The first `whole_layers` layers lie inside r; when `has_partial`, the next layer is cut to
// `partial_thickness`. Boundaries are matched with a tolerance of 1e-12 cm: a radius just beyond a
// boundary keeps that layer whole and none of the next, one just above a layer's inner boundary keeps
// none of it.
struct Truncation {
  std::size_t whole_layers = 0;
  bool has_partial = false;
  double partial_thickness = 0.0;

  std::size_t kept() const { return whole_layers + (has_partial ? 1 : 0); }
};

Truncation truncate_shield(std::span<const Layer> layers, double r_cm);

}  // namespace tessaro
