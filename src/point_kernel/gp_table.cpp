/*
 * Checks and builds a table of geometric-progression build-up coefficients and evaluates the
 * factor at any energy and depth inside it. make_gp_table validates the energies, then the row
 * count, then each row, and stores the log of every energy once so gp_factor does not take them
 * again on each call. gp_factor checks energy and depth, finds the two neighbouring energies,
 * evaluates gp_form for each at the same depth and interpolates between the two values.
 */
#include "point_kernel/gp_table.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "format.hpp"
#include "positive_finite.hpp"

namespace tessaro {

namespace {

std::string at_energy(double energy_ev) { return " at " + format_float(energy_ev) + " eV"; }

// Why the row of `energy_ev` cannot be used, or empty.
std::string row_problem(const GpCoefficients& k, double energy_ev) {
  // Checked in this order, so the first coefficient that is not finite is the one named; xk is
  // tested for > 0 only afterwards, so a NaN xk is reported as not finite.
  const std::pair<const char*, double> named[] = {{"b", k.b}, {"c", k.c}, {"a", k.a}, {"xk", k.xk}, {"d", k.d}};
  for (const auto& [name, value] : named)
    if (!std::isfinite(value)) return std::string("coefficient ") + name + at_energy(energy_ev) + " is not finite";
  if (!(k.xk > 0.0)) return "coefficient xk" + at_energy(energy_ev) + " must be > 0";
  return {};
}

}  // namespace

Result<GpTable> make_gp_table(std::vector<double> energies_ev, std::vector<GpCoefficients> coefficients) {
  if (energies_ev.empty()) return invalid_buildup_table("no energies");
  for (std::size_t i = 0; i < energies_ev.size(); ++i) {
    // The strict comparison with the previous energy also refuses duplicates, and positive_finite
    // refuses NaN and the infinities.
    if (!positive_finite(energies_ev[i]) || (i > 0 && !(energies_ev[i] > energies_ev[i - 1])))
      return invalid_buildup_table("energies must be finite, > 0 and strictly increasing (energy " +
                                   std::to_string(i) + " is " + format_float(energies_ev[i]) + " eV)");
  }
  if (coefficients.size() != energies_ev.size())
    return invalid_buildup_table(std::to_string(coefficients.size()) + " rows of coefficients for " +
                                 std::to_string(energies_ev.size()) + " energies");
  for (std::size_t i = 0; i < coefficients.size(); ++i) {
    std::string problem = row_problem(coefficients[i], energies_ev[i]);
    if (!problem.empty()) return invalid_buildup_table(std::move(problem));
  }
  std::vector<double> logs;
  logs.reserve(energies_ev.size());
  for (double e : energies_ev) logs.push_back(std::log(e));
  return GpTable{std::move(energies_ev), std::move(coefficients), std::move(logs)};
}

double gp_form(const GpCoefficients& k, double x) {
  // At x = 0 the factor is 1 whatever K is; without this, pow(0, a) is inf for a < 0, and 0 times
  // log(inf) would make the result NaN.
  if (x == 0.0) return 1.0;
  const double tanh_m2 = std::tanh(-2.0);
  const double big_k =
      k.c * std::pow(x, k.a) + k.d * (std::tanh(x / k.xk - 2.0) - tanh_m2) / (1.0 - tanh_m2);
  // At K = 1 the quotient would be 0/0; its limit as K tends to 1 is x, which gives the linear
  // form.
  if (big_k == 1.0) return 1.0 + (k.b - 1.0) * x;
  // (K^x - 1)/(K - 1) without losing the digits of K^x - 1 when K is close to 1; K <= 0 gives NaN,
  // which the calculation refuses.
  return 1.0 + (k.b - 1.0) * std::expm1(x * std::log(big_k)) / (big_k - 1.0);
}

Result<double> gp_factor(const GpTable& table, double energy_ev, double x) {
  const std::vector<double>& e = table.energies_ev;
  if (!(energy_ev >= e.front() && energy_ev <= e.back()))
    return buildup_energy_out_of_range(energy_ev, e.front(), e.back());
  if (!(x >= 0.0 && x <= kGpMaxDepthMfp)) return buildup_depth_out_of_range(x, kGpMaxDepthMfp);
  // lower_bound gives the first energy >= energy_ev, which the range check guarantees exists. If
  // that is index 0, it equals e.front() and returns at the exact match, so i - 1 below is never
  // negative.
  const std::size_t i = static_cast<std::size_t>(std::lower_bound(e.begin(), e.end(), energy_ev) - e.begin());
  if (e[i] == energy_ev) return gp_form(table.coefficients[i], x);
  const double below = gp_form(table.coefficients[i - 1], x);
  const double above = gp_form(table.coefficients[i], x);
  const std::vector<double>& log_e = table.log_energies;
  // f is the position in log energy between the neighbours. With energies of 1e5 and 1e6 eV and
  // energy_ev = 10^5.5, f = 0.5 and the result is sqrt(below * above).
  const double f = (std::log(energy_ev) - log_e[i - 1]) / (log_e[i] - log_e[i - 1]);
  // Log-log interpolation needs both factors above zero; otherwise the fallback below is used.
  if (below > 0.0 && above > 0.0) return below * std::pow(above / below, f);
  return below + f * (above - below);  // no logarithm to take: linear in log energy, checked by the caller
}

}  // namespace tessaro
