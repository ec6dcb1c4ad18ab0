/*
 * Evaluates each fitted form at a point; model_value picks the form from the variant, and the
 * thin-plate path scales coordinates before summing its linear part and radial terms.
 */
#include "fit/fit_model.hpp"

#include <cmath>
#include <cstddef>

namespace tessaro::fit {

double thin_plate_kernel(double r) {
  // Guards log(0); r²·ln r tends to zero as r does.
  if (r >= 1e-12) return r * r * std::log(r);
  return 0.0;
}

double shin_ishii_value(const ShinIshii& m, double x0) {
  return m.A * std::exp(-m.a1 * x0) + (1.0 - m.A) * std::exp(-m.a2 * x0);
}

double saturating_power_value(const SaturatingPower& m, double x0) {
  // Clamping x at 1e-12 keeps pow finite for a negative p at x = 0, where the last factor is zero,
  // avoiding inf·0.
  return m.k * std::pow(std::fmax(x0, 1e-12), m.p) * (1.0 - std::exp(-m.c * x0));
}

double thin_plate_spline_value(const ThinPlateSpline& m, std::span<const double> x) {
  const std::size_t d = m.scales.size();
  std::vector<double> u(d);
  for (std::size_t k = 0; k < d; ++k) u[k] = x[k] / m.scales[k];
  double f = m.coefficients[0];
  for (std::size_t k = 0; k < d; ++k) f += m.coefficients[k + 1] * u[k];
  const std::size_t n = m.weights.size();
  for (std::size_t j = 0; j < n; ++j) {
    const double* c = m.centres.data() + j * d;
    double sq = 0.0;
    for (std::size_t k = 0; k < d; ++k) {
      const double diff = u[k] - c[k];
      sq += diff * diff;
    }
    const double rho = std::sqrt(sq);
    if (rho >= 1e-12) f += m.weights[j] * thin_plate_kernel(rho);
  }
  // With log_values the spline fitted ln B, so exp returns a positive B.
  return m.log_values ? std::exp(f) : f;
}

double model_value(const FitModel& model, std::span<const double> x) {
  if (const auto* si = std::get_if<ShinIshii>(&model)) return shin_ishii_value(*si, x[0]);
  if (const auto* sp = std::get_if<SaturatingPower>(&model)) return saturating_power_value(*sp, x[0]);
  return thin_plate_spline_value(std::get<ThinPlateSpline>(model), x);
}

}  // namespace tessaro::fit
