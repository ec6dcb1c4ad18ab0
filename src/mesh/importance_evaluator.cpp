/*
 * Splits the importance function into a preparation step and a per-radius step. The preparation
 * runs once per shield, source and quantity and keeps either the point-kernel source or the
 * prepared secondary-gamma calculation. Each radius then only truncates the shield and forms the
 * sums over the kept layers. prepare_importance must come first. The evaluator holds only a span
 * of the caller's layers, and whether `secondary` is set decides which path every later evaluation
 * takes.
 */
#include "mesh/importance_evaluator.hpp"

#include <string_view>
#include <utility>

#include "mesh/importance.hpp"
#include "mesh/shield_truncation.hpp"
#include "mesh/source_energy.hpp"

namespace tessaro {

namespace {

// The quantity on the kept layers, without build-up, as importance_at evaluates it.
Result<double> quantity_through(ImportanceEvaluator& ev, const Truncation& cut, Cancel& cancel) {
  const BuildupModel none = BuildupModel::none();
  // `secondary` is set only for the SecondaryPhotonDose kind; on this path `point_kernel` is left
  // unused.
  if (ev.secondary) {
    Result<SecondaryGammaResult> r = evaluate_secondary_gamma(*ev.secondary, cut, cancel);
    if (!r) return std::move(r).error();
    return r->secondary_photon_dose;
  }
  // The work count is kept layers × (source energies + 1); for example, 3 kept layers and 2
  // energies give 9.
  if (stop_requested(cancel, cut.kept() * (ev.point_kernel.energies.size() + 1))) return cancelled();
  Result<CalcResult> r = point_kernel_through(ev.layers, cut, ev.point_kernel, none);
  if (!r) return std::move(r).error();
  // Only the flux and dose kinds reach here: Dose reads the dose, Flux reads the flux.
  return ev.quantity.kind == QuantityKind::Dose ? *r->dose : r->flux;
}

}  // namespace

Result<ImportanceEvaluator> prepare_importance(std::span<const Layer> layers, const Source& source,
                                               const Quantity& quantity, Cancel& cancel) {
  ImportanceEvaluator ev;
  ev.layers = layers;
  ev.source = source;
  ev.quantity = quantity;
  switch (quantity.kind) {
    case QuantityKind::Flux:
      // Flux passes no geometry, so no dose coefficients are prepared; Dose passes a view of the
      // geometry string copied into the evaluator.
      ev.point_kernel = prepare_point_kernel(layers, source.energy, source.particle, nullptr, cancel);
      break;
    case QuantityKind::Dose: {
      const std::string_view geometry = ev.quantity.geometry;
      ev.point_kernel = prepare_point_kernel(layers, source.energy, source.particle, &geometry, cancel);
      break;
    }
    case QuantityKind::SecondaryPhotonDose:
      ev.secondary = prepare_secondary_gamma(layers, max_source_energy(source.energy), quantity.geometry,
                                             BuildupModel::none(), cancel);
      break;
  }
  // The preparation calls return plain values, so a stop during them shows only through
  // `cancel.stopped`, checked here.
  if (cancel.stopped) return cancelled();  // an incomplete preparation is never handed out
  return ev;
}

Result<double> evaluate_importance(ImportanceEvaluator& ev, double r_cm, Cancel& cancel) {
  // The same early returns as importance_at, so both give 1.0 for the same radii.
  if (!(r_cm > 0.0)) return 1.0;
  const Truncation cut = truncate_shield(ev.layers, r_cm);
  if (cut.kept() == 0) return 1.0;
  Result<double> q = quantity_through(ev, cut, cancel);
  if (!q) return q;
  return remove_spreading(*q, r_cm);
}

}  // namespace tessaro
