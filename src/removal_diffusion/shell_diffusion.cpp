#include "removal_diffusion/shell_diffusion.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaro {

namespace {

// The outer boundary: the partial current J = phi_surface / 2 flows out and none comes back.
constexpr double kMarshak = 2.0;

}  // namespace

RadialMesh radial_mesh(std::span<const Layer> layers) {
  RadialMesh m;
  m.edges.push_back(0.0);
  double inner = 0.0;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const double t = layers[i].thickness;
    const auto n = std::clamp<std::size_t>(static_cast<std::size_t>(std::ceil(t / kMaxCellCm)), kMinCellsPerLayer,
                                           kMaxCellsPerLayer);
    for (std::size_t c = 1; c <= n; ++c) {
      m.edges.push_back(c == n ? inner + t : inner + t * static_cast<double>(c) / static_cast<double>(n));
      m.layer.push_back(i);
    }
    inner += t;
  }
  m.volume.resize(m.cells());
  for (std::size_t c = 0; c < m.cells(); ++c) {
    const double a = m.edges[c], b = m.edges[c + 1];
    m.volume[c] = 4.0 / 3.0 * std::numbers::pi * (b * b * b - a * a * a);
  }
  return m;
}

double solve_shell_diffusion(const RadialMesh& mesh, std::span<const double> d, std::span<const double> sigma,
                             std::span<const double> q, std::span<double> phi, std::vector<double>& work) {
  const std::size_t n = mesh.cells();
  work.assign(3 * n, 0.0);
  double* diag = work.data();
  double* upper = diag + n;  // coupling of cell c with c + 1 (the matrix is symmetric)
  double* rhs = upper + n;
  auto half = [&](std::size_t c) { return 0.5 * (mesh.edges[c + 1] - mesh.edges[c]) / d[c]; };
  auto area = [&](std::size_t edge) { return 4.0 * std::numbers::pi * mesh.edges[edge] * mesh.edges[edge]; };
  for (std::size_t c = 0; c < n; ++c) {
    diag[c] = sigma[c] * mesh.volume[c];
    rhs[c] = q[c];
  }
  for (std::size_t c = 0; c + 1 < n; ++c) {
    const double conductance = area(c + 1) / (half(c) + half(c + 1));
    upper[c] = -conductance;
    diag[c] += conductance;
    diag[c + 1] += conductance;
  }
  const double leak = area(n) / (half(n - 1) + kMarshak);
  diag[n - 1] += leak;
  // Thomas algorithm (the matrix is diagonally dominant).
  for (std::size_t c = 1; c < n; ++c) {
    const double f = upper[c - 1] / diag[c - 1];
    diag[c] -= f * upper[c - 1];
    rhs[c] -= f * rhs[c - 1];
  }
  phi[n - 1] = rhs[n - 1] / diag[n - 1];
  for (std::size_t c = n - 1; c-- > 0;) phi[c] = (rhs[c] - upper[c] * phi[c + 1]) / diag[c];
  // The current J = leak * phi / area leaves through the surface. Just outside it only outgoing
  // neutrons remain: with the P1 angular flux (phi + 3 J mu) / 4 pi and phi = 2 J, their scalar flux
  // is phi / 2 + 3 J / 4 = 7 J / 4.
  return 1.75 * leak * phi[n - 1] / area(n);
}

}  // namespace tessaro
