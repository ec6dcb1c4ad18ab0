#include "point_kernel/buildup.hpp"

#include <cmath>

namespace tessaro {

double evaluate_buildup(const BuildupModel& model, double tau) {
  switch (model.kind) {
    case BuildupModel::Kind::None:
      return 1.0;
    case BuildupModel::Kind::Linear:
      return 1.0 + model.a * tau;
    case BuildupModel::Kind::Polynomial: {
      // 1 + a1*tau + a2*tau^2 + ..., term by term from a1, each power from the previous one.
      double sum = 1.0;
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
  }
  return 1.0;
}

Result<double> buildup_factor(const BuildupModel& model, double tau) {
  const double b = evaluate_buildup(model, tau);
  if (!valid_buildup_factor(b)) return invalid_buildup_factor(b, tau);
  return b;
}

}  // namespace tessaro
