/*
 * Walks the layers outward from radius 0, counting the layers that lie wholly inside r_cm and
 * recording how much of the next layer lies inside it.
 */
#include "mesh/shield_truncation.hpp"

namespace tessaro {

namespace {
constexpr double kBoundaryTolerance = 1e-12;  // cm
}

Truncation truncate_shield(std::span<const Layer> layers, double r_cm) {
  Truncation cut;
  double inner = 0.0;
  for (const Layer& layer : layers) {
    // Example: with thicknesses 2 and 3 and r = 3.5, the first layer is kept whole and the second
    // is cut to a partial thickness of 1.5.
    if (r_cm + kBoundaryTolerance >= inner + layer.thickness) {
      ++cut.whole_layers;
      inner += layer.thickness;
      continue;
    }
    if (r_cm - kBoundaryTolerance > inner) {
      cut.has_partial = true;
      cut.partial_thickness = r_cm - inner;
    }
    break;
  }
  return cut;
}

}  // namespace tessaro
