// Analytical build-up factor models.
#pragma once

#include <cmath>
#include <vector>

#include "result.hpp"

namespace tessaro {

struct BuildupModel {
  enum class Kind { None = 0, Linear = 1, Polynomial = 2, Taylor = 3, Constant = 4 };
  Kind kind = Kind::None;
  double a = 0.0;       // linear a, taylor A
  double alpha1 = 0.0;  // taylor
  double alpha2 = 0.0;  // taylor
  double value = 0.0;   // constant
  std::vector<double> coeffs;  // polynomial a1, a2, ...

  static BuildupModel none() { return {}; }
  static BuildupModel linear(double a_) { return {Kind::Linear, a_, 0, 0, 0, {}}; }
  static BuildupModel polynomial(std::vector<double> c) { return {Kind::Polynomial, 0, 0, 0, 0, std::move(c)}; }
  static BuildupModel taylor(double a_, double al1, double al2) { return {Kind::Taylor, a_, al1, al2, 0, {}}; }
  static BuildupModel constant(double v) { return {Kind::Constant, 0, 0, 0, v, {}}; }
};

double evaluate_buildup(const BuildupModel& model, double tau);

// A build-up factor a calculation can apply: finite and not negative. NaN, an infinity or a negative
// factor would turn the flux and dose into NaN, inf or a negative value without a word; factors
// below 1 are valid (neutron build-up from Monte Carlo is often far below 1).
inline bool valid_buildup_factor(double b) { return b >= 0.0 && std::isfinite(b); }

// evaluate_buildup, refused (InvalidBuildupFactor with the factor and tau) when not valid.
Result<double> buildup_factor(const BuildupModel& model, double tau);

}  // namespace tessaro
