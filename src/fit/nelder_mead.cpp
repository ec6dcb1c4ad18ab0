/*
 * Minimises a three-parameter objective with a four-vertex Nelder-Mead simplex, sorted by order
 * before each step. Each iteration reflects the worst vertex through the centroid of the others,
 * then expands, accepts, contracts or shrinks, until the value spread is small, 1000 iterations
 * pass or the Cancel stops it.
 */
#include "fit/nelder_mead.hpp"

#include <cmath>
#include <cstddef>
#include <utility>

namespace tessaro::fit {
namespace {

constexpr std::size_t kDim = 3;
constexpr std::size_t kVertices = kDim + 1;
constexpr int kMaxIterations = 1000;
constexpr double kTolerance = 1e-10;
constexpr double kReflection = 1.0;
constexpr double kExpansion = 2.0;
constexpr double kContraction = 0.5;
constexpr double kShrink = 0.5;

struct Simplex {
  std::array<Params3, kVertices> v;
  std::array<double, kVertices> f;
};

// Stable ascending order by objective: equal values keep their current order.
void order(Simplex& s) {
  for (std::size_t i = 1; i < kVertices; ++i) {
    std::size_t j = i;
    while (j > 0 && s.f[i] < s.f[j - 1]) --j;
    if (j == i) continue;
    const Params3 v = s.v[i];
    const double f = s.f[i];
    for (std::size_t k = i; k > j; --k) {
      s.v[k] = s.v[k - 1];
      s.f[k] = s.f[k - 1];
    }
    s.v[j] = v;
    s.f[j] = f;
  }
}

// a + t·(b − a), coordinate by coordinate.
Params3 towards(const Params3& a, const Params3& b, double t) {
  Params3 out;
  for (std::size_t k = 0; k < kDim; ++k) out[k] = a[k] + t * (b[k] - a[k]);
  return out;
}

}  // namespace

Params3 nelder_mead(const Objective3& objective, const Params3& start, const Params3& steps, Cancel& cancel) {
  Simplex s;
  s.v[0] = start;
  for (std::size_t j = 0; j < kDim; ++j) {
    s.v[j + 1] = start;
    // Vertex j + 1 is the start moved by steps[j] along axis j alone.
    s.v[j + 1][j] += steps[j];
  }
  for (std::size_t j = 0; j < kVertices; ++j) s.f[j] = objective(s.v[j]);

  constexpr std::size_t best = 0;
  constexpr std::size_t second_worst = kVertices - 2;
  constexpr std::size_t worst = kVertices - 1;
  for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
    if (stop_requested(cancel)) break;
    order(s);
    // Relative test plus one: for a best value of 0 the spread must fall below 1e-10, for 1000
    // below about 1e-7.
    if (std::fabs(s.f[worst] - s.f[best]) < kTolerance * (std::fabs(s.f[best]) + 1.0)) break;

    Params3 m{};
    for (std::size_t k = 0; k < kDim; ++k) {
      double sum = 0.0;
      for (std::size_t j = 0; j < worst; ++j) sum += s.v[j][k];
      m[k] = sum / static_cast<double>(kDim);
    }
    Params3 r;
    for (std::size_t k = 0; k < kDim; ++k) r[k] = m[k] + kReflection * (m[k] - s.v[worst][k]);
    const double fr = objective(r);
    // A new best invites an expansion to twice the distance, kept only if lower still.
    if (fr < s.f[best]) {
      const Params3 e = towards(m, r, kExpansion);
      const double fe = objective(e);
      if (fe < fr) {
        s.v[worst] = e;
        s.f[worst] = fe;
      } else {
        s.v[worst] = r;
        s.f[worst] = fr;
      }
    } else if (fr < s.f[second_worst]) {
      s.v[worst] = r;
      s.f[worst] = fr;
    } else {
      // Reflection no better than the second worst: try the midpoint towards the worst; failing
      // that, shrink every vertex halfway to the best.
      const Params3 c = towards(m, s.v[worst], kContraction);
      const double fc = objective(c);
      if (fc < s.f[worst]) {
        s.v[worst] = c;
        s.f[worst] = fc;
      } else {
        for (std::size_t j = 1; j < kVertices; ++j) {
          s.v[j] = towards(s.v[best], s.v[j], kShrink);
          s.f[j] = objective(s.v[j]);
        }
      }
    }
  }

  // The simplex may be unsorted after the last step; strict comparison keeps the earliest vertex
  // on ties.
  std::size_t lowest = 0;
  for (std::size_t j = 1; j < kVertices; ++j)
    if (s.f[j] < s.f[lowest]) lowest = j;
  return s.v[lowest];
}

}  // namespace tessaro::fit
