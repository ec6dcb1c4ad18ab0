/*
 * Builds the shared thin-plate basis once from the point coordinates, then solves one bordered
 * linear system per quantity. The solution holds the kernel weights and a linear polynomial in the
 * scaled coordinates, fitted to ln y. Each point's squared relative uncertainty is added to its
 * kernel diagonal as smoothing. Both steps poll cancel and, when stopped, return partial or empty
 * results.
 */
#include "fit/thin_plate_spline_fit.hpp"

#include <cmath>

#include "fit/linear_solve.hpp"

namespace tessaro::fit {

ThinPlateBasis make_thin_plate_basis(std::span<const double> x, std::size_t n, std::size_t d, Cancel& cancel) {
  ThinPlateBasis b;
  b.n = n;
  b.d = d;
  b.scales.assign(d, 1.0);
  for (std::size_t k = 0; k < d; ++k) {
    double largest = -INFINITY;
    for (std::size_t i = 0; i < n; ++i) largest = std::fmax(largest, std::fabs(x[i * d + k]));
    // Scales are at least 1, so small axes stay unscaled. Example: an axis with values −30 and 20
    // gets scale 30, and its centres become −1 and about 0.667.
    b.scales[k] = std::fmax(1.0, largest);
  }
  b.centres.resize(n * d);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = 0; k < d; ++k) b.centres[i * d + k] = x[i * d + k] / b.scales[k];
  b.kernel.assign(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    // Polls once per kernel row and charges n·d work units; a stop leaves the remaining rows zero.
    if (stop_requested(cancel, n * d)) return b;
    for (std::size_t j = 0; j < n; ++j) {
      double sq = 0.0;
      for (std::size_t k = 0; k < d; ++k) {
        const double diff = b.centres[i * d + k] - b.centres[j * d + k];
        sq += diff * diff;
      }
      b.kernel[i * n + j] = thin_plate_kernel(std::sqrt(sq));
    }
  }
  return b;
}

ThinPlateSpline fit_thin_plate_spline(const ThinPlateBasis& basis, const PointData& data, Cancel& cancel) {
  const std::size_t n = basis.n;
  const std::size_t d = basis.d;
  const std::size_t m = n + d + 1;
  std::vector<double> a(m * m, 0.0);
  std::vector<double> rhs(m, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    if (stop_requested(cancel, m)) return ThinPlateSpline{};
    const double y = data.y[i];
    // For zero or tiny y a relative error means nothing, so a fixed 5% is used. Example: y 10 with
    // σ 0.5 adds 0.05² = 0.0025 to the diagonal.
    const double rel = y > 1e-30 ? data.sigma[i] / y : 0.05;
    double* row = a.data() + i * m;
    for (std::size_t j = 0; j < n; ++j) row[j] = basis.kernel[i * n + j];
    row[i] += rel * rel;
    // Row n and the rows from n+1 on mirror the polynomial columns, which keeps the matrix
    // symmetric. They force the weights to sum to zero and to be orthogonal to each coordinate;
    // the lower-right block stays zero.
    row[n] = 1.0;
    a[n * m + i] = 1.0;
    for (std::size_t k = 0; k < d; ++k) {
      const double u = basis.centres[i * d + k];
      row[n + 1 + k] = u;
      a[(n + 1 + k) * m + i] = u;
    }
    // The targets are logarithms, clamped at 1e-30 so that zero or negative y stay finite.
    rhs[i] = std::log(std::fmax(y, 1e-30));
  }

  std::vector<double> solution;
  // The least-squares fallback runs only when Gaussian elimination fails without a stop having
  // been requested.
  if (!solve_gaussian(a, rhs, m, solution, cancel) && !cancel.stopped)
    solution = solve_least_squares(a, rhs, m, cancel);

  ThinPlateSpline model;
  if (cancel.stopped) return model;
  model.scales = basis.scales;
  model.centres = basis.centres;
  // The first n entries of the solution are kernel weights; the remaining d + 1 entries are the
  // constant and one linear coefficient per axis.
  model.weights.assign(solution.begin(), solution.begin() + static_cast<std::ptrdiff_t>(n));
  model.coefficients.assign(solution.begin() + static_cast<std::ptrdiff_t>(n), solution.end());
  model.log_values = true;
  return model;
}

}  // namespace tessaro::fit
