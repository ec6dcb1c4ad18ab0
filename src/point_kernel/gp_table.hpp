// Geometric-progression build-up factors tabulated in energy: the five coefficients of the form at each
// tabulated energy, the factor at an energy between them interpolated log-log from the factors of the
// two neighbouring energies at the same depth.
#pragma once

#include <vector>

#include "result.hpp"

namespace tessaro {

// The coefficients of the form at one energy. With x the depth in mean free paths,
//   K(x) = c x^a + d [tanh(x/xk - 2) - tanh(-2)] / [1 - tanh(-2)],
//   B(x) = 1 + (b - 1)(K^x - 1)/(K - 1), and B(x) = 1 + (b - 1) x where K = 1.
struct GpCoefficients {
  double b = 1.0;
  double c = 1.0;
  double a = 0.0;
  double xk = 1.0;
  double d = 0.0;
};

// The deepest depth any table answers for, in mean free paths: the depth to which such coefficients
// are fitted. Deeper, the form is an extrapolation and is refused.
inline constexpr double kGpMaxDepthMfp = 40.0;

struct GpTable {
  std::vector<double> energies_ev;           // strictly increasing, finite and > 0
  std::vector<GpCoefficients> coefficients;  // one per energy
  std::vector<double> log_energies;          // log of each energy
};

// The table, unless its energies are empty, not finite, not > 0 or not strictly increasing, the rows are
// not one per energy, or a coefficient is not finite or xk is not > 0 (InvalidBuildupTable).
Result<GpTable> make_gp_table(std::vector<double> energies_ev, std::vector<GpCoefficients> coefficients);

// The form at depth x >= 0 (1 at x = 0).
double gp_form(const GpCoefficients& k, double x);

// The factor at `energy_ev` and depth `x` (mean free paths): the form at a tabulated energy, else the
// log-log interpolation between the two neighbouring energies of their factors at x. Refused outside the
// table's energies (BuildupEnergyOutOfRange) and for a depth that is not in [0, kGpMaxDepthMfp]
// (BuildupDepthOutOfRange). The value is not checked further (see valid_buildup_factor).
Result<double> gp_factor(const GpTable& table, double energy_ev, double x);

}  // namespace tessaro
