// The importance function prepared once for many radii of one shield, source and quantity.
//
// A plan evaluates I(r) more than a thousand times on the same layers. The flux and dose kinds keep the
// source prepared for the point-kernel sums (PointKernelSource: layer coefficients per source energy,
// dose coefficients, spectrum weights), the secondary-photon kind keeps the prepared secondary-gamma
// calculation; per radius only the sums over the kept layers are formed. Values and errors are those of
// `importance_at`, bit for bit.
#pragma once

#include <optional>
#include <span>

#include "cancel.hpp"
#include "mesh/quantity.hpp"
#include "point_kernel/calc.hpp"
#include "point_kernel/shield.hpp"
#include "result.hpp"
#include "secondary_gamma/prepared_secondary_gamma.hpp"

namespace tessaro {

struct ImportanceEvaluator {
  std::span<const Layer> layers;  // the caller's layers; must outlive the evaluator
  Source source;
  Quantity quantity;
  PointKernelSource point_kernel;                   // flux and dose kinds
  std::optional<PreparedSecondaryGamma> secondary;  // secondary-photon kind
};

// The only error is Cancelled, when `cancel` stops the preparation.
Result<ImportanceEvaluator> prepare_importance(std::span<const Layer> layers, const Source& source,
                                               const Quantity& quantity, Cancel& cancel);

// I(r_cm), equal to importance_at(layers, source, quantity, r_cm). The kept layers count as work for
// `cancel` (once per source energy); a stopped evaluation gives the Cancelled error.
Result<double> evaluate_importance(ImportanceEvaluator& evaluator, double r_cm, Cancel& cancel);

}  // namespace tessaro
