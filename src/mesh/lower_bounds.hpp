// The lower weight bounds of a plan: the importance at each radial bin's midpoint, per energy bin,
// normalised to a largest value of 1 and floored at 1e-6.
#pragma once

#include <span>
#include <vector>

#include "cancel.hpp"
#include "mesh/importance_evaluator.hpp"
#include "mesh/quantity.hpp"
#include "point_kernel/shield.hpp"
#include "result.hpp"

namespace tessaro {

inline constexpr double kLowerBoundFloor = 1e-6;

// Rows per energy bin, one value per radial bin. An energy bin holding a source energy is evaluated with
// the source as given; any other with a monoenergetic probe of the source's particle at sqrt(lo x hi).
// Evaluation errors are not reported: those entries end at the floor. Fewer than two edges on either
// axis give an empty table. The only error is Cancelled, when `cancel` stops the evaluations.
Result<std::vector<std::vector<double>>> compute_lower_bounds(std::span<const Layer> layers, const Source& source,
                                                              const Quantity& quantity,
                                                              std::span<const double> r_grid,
                                                              std::span<const double> energy_bounds,
                                                              Cancel& cancel);

// The same, reusing an importance function already prepared for the caller's source.
Result<std::vector<std::vector<double>>> compute_lower_bounds(ImportanceEvaluator& source_importance,
                                                              std::span<const double> r_grid,
                                                              std::span<const double> energy_bounds,
                                                              Cancel& cancel);

}  // namespace tessaro
