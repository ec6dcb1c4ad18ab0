// Analytical build-up factor models.
#pragma once

#include <vector>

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

}  // namespace tessaro
