// The fitted forms of a build-up factor and their values at a point.
#pragma once

#include <span>
#include <variant>
#include <vector>

namespace tessaro::fit {

// Which forms the fit may choose: Auto picks per quantity and dimension; ShinIshii forces the
// double exponential (one axis only).
enum class ModelChoice { Auto, ShinIshii };

// B = A·exp(−a1·x) + (1 − A)·exp(−a2·x).
struct ShinIshii {
  double A = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;
};

// B = k·max(x, 1e-12)^p·(1 − exp(−c·x)); used for coupled-photon build-up, which grows from zero.
struct SaturatingPower {
  double k = 0.0;
  double p = 0.0;
  double c = 0.0;
};

// f(u) = a0 + Σ a_(k+1)·u_k + Σ w_j·φ(‖u − centre_j‖) with u = x / scales; B = exp(f) when log_values.
struct ThinPlateSpline {
  std::vector<double> scales;        // d per-axis scales
  std::vector<double> centres;       // n × d normalised training coordinates, row by point
  std::vector<double> weights;       // n radial weights
  std::vector<double> coefficients;  // a0, then one per axis
  bool log_values = true;
};

using FitModel = std::variant<ShinIshii, SaturatingPower, ThinPlateSpline>;

// φ(r) = r²·ln r, and 0 for r below 1e-12.
double thin_plate_kernel(double r);

double shin_ishii_value(const ShinIshii& m, double x0);
double saturating_power_value(const SaturatingPower& m, double x0);
double thin_plate_spline_value(const ThinPlateSpline& m, std::span<const double> x);

// The model's build-up factor at coordinates x (axis-name order; the one-axis forms read x[0]).
double model_value(const FitModel& model, std::span<const double> x);

}  // namespace tessaro::fit
