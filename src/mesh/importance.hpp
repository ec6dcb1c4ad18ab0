// The importance function I(r): the point-kernel estimate of the plan's quantity at radius r through
// the part of the shield inside r, with the geometric spreading 1/(4 pi r^2) taken out again.
#pragma once

#include <span>

#include "cancel.hpp"
#include "mesh/quantity.hpp"
#include "point_kernel/shield.hpp"
#include "result.hpp"

namespace tessaro {

// One evaluation, copying the layers kept inside r. 1.0 for r <= 0, NaN, or when nothing is kept.
// Build-up is never applied. Errors of the point-kernel operations (Cancelled included) are passed on
// unchanged.
Result<double> importance_at(std::span<const Layer> layers, const Source& source, const Quantity& quantity,
                             double r_cm, Cancel& cancel);

// Q x 4 x pi x r x r, the spreading removed from a point-kernel value Q at the surface of radius r.
double remove_spreading(double q, double r_cm);

}  // namespace tessaro
