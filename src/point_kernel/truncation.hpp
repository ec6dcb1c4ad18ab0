// The part of a shield that the point-kernel sums run over: its first layers, the last of them possibly
// cut thinner. The whole shield is the truncation that keeps every layer whole.
#pragma once

#include <cstddef>
#include <span>

#include "point_kernel/shield.hpp"

namespace tessaro {

// The first `whole_layers` layers are kept as they are; when `has_partial`, the next layer is kept too,
// with its thickness replaced by `partial_thickness`.
struct Truncation {
  std::size_t whole_layers = 0;
  bool has_partial = false;
  double partial_thickness = 0.0;

  std::size_t kept() const { return whole_layers + (has_partial ? 1 : 0); }
};

inline Truncation whole_shield(std::span<const Layer> layers) { return Truncation{layers.size(), false, 0.0}; }

// The thickness of kept layer j (j < cut.kept()).
inline double kept_thickness(std::span<const Layer> layers, const Truncation& cut, std::size_t j) {
  return cut.has_partial && j == cut.whole_layers ? cut.partial_thickness : layers[j].thickness;
}

}  // namespace tessaro
