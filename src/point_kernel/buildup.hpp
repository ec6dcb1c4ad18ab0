// Build-up factor models: five analytical forms of the optical thickness, and geometric-progression
// tables evaluated at each line's energy, for one material or for a sequence of material layers.
#pragma once

#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "point_kernel/gp_table.hpp"
#include "result.hpp"

namespace tessaro {

// How a layered model combines the factors of its layers' tables.
enum class LayerRule {
  // The last material layer's factor at the total optical thickness.
  Outermost = 0,
  // Broder's rule: B = 1 + sum over layers n of [B_n(T_n) - B_n(T_{n-1})], T_n the optical thickness
  // through layer n (T_0 = 0), B_n layer n's table: each layer adds what its own material builds up
  // over the depth it spans.
  Broder = 1,
};

struct BuildupModel {
  enum class Kind {
    None = 0,
    Linear = 1,
    Polynomial = 2,
    Taylor = 3,
    Constant = 4,
    GeometricProgression = 5,         // tables[0] at the total optical thickness
    LayeredGeometricProgression = 6,  // tables[i] for the i-th material layer, combined by `rule`
  };
  Kind kind = Kind::None;
  double a = 0.0;       // linear a, taylor A
  double alpha1 = 0.0;  // taylor
  double alpha2 = 0.0;  // taylor
  double value = 0.0;   // constant
  std::vector<double> coeffs;  // polynomial a1, a2, ...
  // Geometric progression: one table; layered: one per material layer. Shared and never changed, so that
  // copying a model (every calculation copies the one it is given) copies no table.
  std::shared_ptr<const std::vector<GpTable>> tables;
  LayerRule rule = LayerRule::Outermost;  // layered

  static BuildupModel none() { return {}; }
  static BuildupModel linear(double a_) {
    BuildupModel m;
    m.kind = Kind::Linear;
    m.a = a_;
    return m;
  }
  static BuildupModel polynomial(std::vector<double> c) {
    BuildupModel m;
    m.kind = Kind::Polynomial;
    m.coeffs = std::move(c);
    return m;
  }
  static BuildupModel taylor(double a_, double al1, double al2) {
    BuildupModel m;
    m.kind = Kind::Taylor;
    m.a = a_;
    m.alpha1 = al1;
    m.alpha2 = al2;
    return m;
  }
  static BuildupModel constant(double v) {
    BuildupModel m;
    m.kind = Kind::Constant;
    m.value = v;
    return m;
  }
  static BuildupModel geometric_progression(GpTable table) {
    BuildupModel m;
    m.kind = Kind::GeometricProgression;
    m.tables = std::make_shared<const std::vector<GpTable>>(std::vector<GpTable>{std::move(table)});
    return m;
  }
  // At least one table (else InvalidBuildupTable).
  static Result<BuildupModel> layered(std::vector<GpTable> tables, LayerRule rule);

  // The tables of a tabulated kind (geometric progression or layered).
  const std::vector<GpTable>& gp_tables() const { return *tables; }

  // True when the factor depends on each layer's optical thickness, not only on their sum.
  bool needs_layer_depths() const { return kind == Kind::LayeredGeometricProgression && rule == LayerRule::Broder; }
};

// The factor of an analytical model (kinds none to constant) at optical thickness tau; a tabulated
// model gives NaN here: it needs an energy (buildup_factor_at).
double evaluate_buildup(const BuildupModel& model, double tau);

// A build-up factor a calculation can apply: finite and not negative. NaN, an infinity or a negative
// factor would turn the flux and dose into NaN, inf or a negative value without a word; factors
// below 1 are valid (neutron build-up from Monte Carlo is often far below 1).
inline bool valid_buildup_factor(double b) { return b >= 0.0 && std::isfinite(b); }

// The factor of `model` for a line of `energy_ev` through optical thickness `tau`. The analytical
// kinds ignore the energy; a table interpolates in energy and refuses an energy or a depth outside it;
// a layered model under the outermost rule takes its last table at tau, and under a rule that needs
// each layer's depth is refused (BuildupLayerMismatch: give the layers' depths to
// buildup_factor_through). A factor that is not valid is refused (InvalidBuildupFactor with the
// factor and tau).
Result<double> buildup_factor_at(const BuildupModel& model, double energy_ev, double tau);

// As buildup_factor_at for a line through a shield whose material layers have the optical thicknesses
// `material_taus` (in order from the source; their sum is the total). A layered model needs exactly one
// table per material layer (else BuildupLayerMismatch); every other kind uses only the sum `tau`.
Result<double> buildup_factor_through(const BuildupModel& model, double energy_ev, double tau,
                                      std::span<const double> material_taus);

}  // namespace tessaro
