// The part of a shield that lies inside a radius.
#pragma once

#include <cstddef>
#include <span>

#include "point_kernel/shield.hpp"
#include "point_kernel/truncation.hpp"

namespace tessaro {

// The kept part at radius r. Boundaries are matched with a tolerance of 1e-12 cm: a radius just beyond
// a boundary keeps that layer whole and none of the next, one just above a layer's inner boundary keeps
// none of it.
Truncation truncate_shield(std::span<const Layer> layers, double r_cm);

}  // namespace tessaro
