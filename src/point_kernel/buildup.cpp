/*
 * Evaluates build-up factors for the models declared in buildup.hpp. The analytical kinds are
 * computed directly by evaluate_buildup. The tabulated kinds go through gp_factor at the line's
 * energy. buildup_factor_through sends a layered model either to its outermost table or to
 * Broder's sum over the per-layer depths. Every factor returned to a caller has passed
 * valid_buildup_factor.
 */
#include "point_kernel/buildup.hpp"

#include <cmath>
#include <limits>
#include <utility>

namespace tessaro {

namespace {

Result<double> checked(double b, double tau) {
  if (!valid_buildup_factor(b)) return invalid_buildup_factor(b, tau);
  return b;
}

// Broder's sum over the material layers; every table is evaluated at the line's energy.
Result<double> broder(const std::vector<GpTable>& tables, double energy_ev, std::span<const double> material_taus) {
  double sum = 1.0;
  double depth = 0.0;
  // buildup_factor_through has already matched the size of material_taus to the number of tables,
  // so indexing both by n stays in range.
  for (std::size_t n = 0; n < tables.size(); ++n) {
    const double before = depth;
    depth += material_taus[n];
    const Result<double> inner = gp_factor(tables[n], energy_ev, before);
    if (!inner) return inner;
    const Result<double> outer = gp_factor(tables[n], energy_ev, depth);
    if (!outer) return outer;
    // Example: for two layers with taus 1 and 2, sum = 1 + [B1(1) − B1(0)] + [B2(3) − B2(1)].
    sum += *outer - *inner;
  }
  return sum;
}

}  // namespace

Result<BuildupModel> BuildupModel::layered(std::vector<GpTable> tables, LayerRule rule) {
  if (tables.empty()) return invalid_buildup_table("a layered model needs one table per material layer, got none");
  BuildupModel m;
  m.kind = Kind::LayeredGeometricProgression;
  m.tables = std::make_shared<const std::vector<GpTable>>(std::move(tables));
  m.rule = rule;
  return m;
}

double evaluate_buildup(const BuildupModel& model, double tau) {
  switch (model.kind) {
    case BuildupModel::Kind::None:
      return 1.0;
    case BuildupModel::Kind::Linear:
      return 1.0 + model.a * tau;
    case BuildupModel::Kind::Polynomial: {
      // 1 + a1*tau + a2*tau^2 + ..., term by term from a1, each power from the previous one.
      double sum = 1.0;
      // Example: coeffs {a1, a2} at tau = 2 give 1 + 2·a1 + 4·a2; empty coeffs give 1.
      double power = 1.0;
      for (double c : model.coeffs) {
        power *= tau;
        sum += c * power;
      }
      return sum;
    }
    case BuildupModel::Kind::Taylor:
      return model.a * std::exp(-model.alpha1 * tau) + (1.0 - model.a) * std::exp(-model.alpha2 * tau);
    case BuildupModel::Kind::Constant:
      return model.value;
    case BuildupModel::Kind::GeometricProgression:
    case BuildupModel::Kind::LayeredGeometricProgression:
      break;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

Result<double> buildup_factor_at(const BuildupModel& model, double energy_ev, double tau) {
  switch (model.kind) {
    case BuildupModel::Kind::GeometricProgression:
    case BuildupModel::Kind::LayeredGeometricProgression: {
      // Only the Broder rule is refused here; otherwise the last table is used, which for
      // GeometricProgression is its only table.
      if (model.needs_layer_depths()) return buildup_needs_layer_depths();
      const Result<double> b = gp_factor(model.gp_tables().back(), energy_ev, tau);
      if (!b) return b;
      return checked(*b, tau);
    }
    default:
      return checked(evaluate_buildup(model, tau), tau);
  }
}

Result<double> buildup_factor_through(const BuildupModel& model, double energy_ev, double tau,
                                      std::span<const double> material_taus) {
  if (model.kind != BuildupModel::Kind::LayeredGeometricProgression) return buildup_factor_at(model, energy_ev, tau);
  const std::vector<GpTable>& tables = model.gp_tables();
  if (material_taus.size() != tables.size()) return buildup_layer_mismatch(tables.size(), material_taus.size());
  // The outermost rule needs no per-layer depths, but the size check above still applies to it.
  if (model.rule == LayerRule::Outermost) return buildup_factor_at(model, energy_ev, tau);
  const Result<double> b = broder(tables, energy_ev, material_taus);
  if (!b) return b;
  return checked(*b, tau);
}

}  // namespace tessaro
