/*
 * Solves dense systems two ways: solve_gaussian eliminates on its own copies of matrix and
 * right-hand side and writes x only on success, while solve_least_squares builds a one-sided
 * Jacobi decomposition and sums only the well-conditioned singular directions. Both poll the
 * Cancel with an estimate of the remaining work.
 */
#include "fit/linear_solve.hpp"

#include <cmath>
#include <limits>
#include <utility>

namespace tessaro::fit {
namespace {

constexpr double kMinPivot = 1e-15;
constexpr int kMaxSweeps = 100;

}  // namespace

bool solve_gaussian(std::vector<double> a, std::vector<double> b, std::size_t m, std::vector<double>& x,
                    Cancel& cancel) {
  for (std::size_t col = 0; col < m; ++col) {
    // The estimate is the (m − col)² entries still to update.
    if (stop_requested(cancel, (m - col) * (m - col))) return false;
    std::size_t pivot = col;
    double largest = std::fabs(a[col * m + col]);
    for (std::size_t row = col + 1; row < m; ++row) {
      const double mag = std::fabs(a[row * m + col]);
      if (mag > largest) {
        largest = mag;
        pivot = row;
      }
    }
    // The pivot is the column's largest remaining magnitude, so below 1e-15 every candidate is
    // that small and the system counts as singular.
    if (largest < kMinPivot) return false;
    if (pivot != col) {
      for (std::size_t k = 0; k < m; ++k) std::swap(a[col * m + k], a[pivot * m + k]);
      std::swap(b[col], b[pivot]);
    }
    const double* top = a.data() + col * m;
    for (std::size_t row = col + 1; row < m; ++row) {
      double* r = a.data() + row * m;
      const double factor = r[col] / top[col];
      // Entries left of the diagonal are never read again.
      for (std::size_t k = col + 1; k < m; ++k) r[k] -= factor * top[k];
      b[row] -= factor * b[col];
    }
  }
  std::vector<double> out(m);
  // Back substitution reads only entries right of the diagonal; each divisor is a kept pivot of
  // magnitude at least 1e-15.
  for (std::size_t i = m; i-- > 0;) {
    const double* r = a.data() + i * m;
    double s = b[i];
    for (std::size_t k = i + 1; k < m; ++k) s -= r[k] * out[k];
    out[i] = s / r[i];
  }
  x = std::move(out);
  return true;
}

std::vector<double> solve_least_squares(const std::vector<double>& matrix, const std::vector<double>& rhs,
                                        std::size_t m, Cancel& cancel) {
  // One-sided Jacobi: rotate column pairs of U (= A·V) until all are mutually orthogonal; then
  // A = U·V^T with U's column norms the singular values. Columns are stored contiguously.
  std::vector<double> u(m * m), v(m * m, 0.0);
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j < m; ++j) u[j * m + i] = matrix[i * m + j];
  for (std::size_t j = 0; j < m; ++j) v[j * m + j] = 1.0;

  const double eps = std::numeric_limits<double>::epsilon();
  for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
    bool rotated = false;
    for (std::size_t p = 0; p + 1 < m; ++p) {
      if (stop_requested(cancel, (m - p) * m)) return {};
      for (std::size_t q = p + 1; q < m; ++q) {
        double* up = u.data() + p * m;
        double* uq = u.data() + q * m;
        double alpha = 0.0, beta = 0.0, gamma = 0.0;
        for (std::size_t i = 0; i < m; ++i) {
          alpha += up[i] * up[i];
          beta += uq[i] * uq[i];
          gamma += up[i] * uq[i];
        }
        // Skips pairs already orthogonal to working precision; the negated test also skips NaN.
        if (!(std::fabs(gamma) > eps * std::sqrt(alpha * beta))) continue;
        const double zeta = (beta - alpha) / (2.0 * gamma);
        // t is the smaller root of t² + 2ζt − 1 = 0, the tangent of the angle that zeros the
        // pair's dot product, so |t| ≤ 1.
        const double t = std::copysign(1.0, zeta) / (std::fabs(zeta) + std::sqrt(1.0 + zeta * zeta));
        const double c = 1.0 / std::sqrt(1.0 + t * t);
        const double s = c * t;
        if (s == 0.0) continue;
        rotated = true;
        for (std::size_t i = 0; i < m; ++i) {
          const double a = up[i], b = uq[i];
          up[i] = c * a - s * b;
          uq[i] = s * a + c * b;
        }
        double* vp = v.data() + p * m;
        double* vq = v.data() + q * m;
        for (std::size_t i = 0; i < m; ++i) {
          const double a = vp[i], b = vq[i];
          vp[i] = c * a - s * b;
          vq[i] = s * a + c * b;
        }
      }
    }
    // A sweep without rotations means all columns are orthogonal; otherwise the loop ends after
    // 100 sweeps with the current columns.
    if (!rotated) break;
  }

  std::vector<double> sigma(m);
  double largest = 0.0;
  for (std::size_t j = 0; j < m; ++j) {
    double sq = 0.0;
    for (std::size_t i = 0; i < m; ++i) sq += u[j * m + i] * u[j * m + i];
    sigma[j] = std::sqrt(sq);
    if (sigma[j] > largest) largest = sigma[j];
  }
  // For m = 4 the cutoff is about 8.9e-16 times the largest singular value.
  const double cutoff = largest * static_cast<double>(m) * eps;
  std::vector<double> x(m, 0.0);
  for (std::size_t j = 0; j < m; ++j) {
    if (!(sigma[j] > cutoff)) continue;
    // (U_j · b) / σ_j with U_j = column / σ_j.
    double dot = 0.0;
    for (std::size_t i = 0; i < m; ++i) dot += u[j * m + i] * rhs[i];
    // Dividing twice normalises the column and applies 1/σ_j; the sum over kept j is V·Σ⁺·Uᵀ·b.
    const double coeff = dot / sigma[j] / sigma[j];
    for (std::size_t i = 0; i < m; ++i) x[i] += coeff * v[j * m + i];
  }
  return x;
}

}  // namespace tessaro::fit
