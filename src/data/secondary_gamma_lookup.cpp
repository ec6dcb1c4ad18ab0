#include <algorithm>

#include "data/lookup.hpp"
#include "data/tables.hpp"
#include "interpolation/log_log.hpp"
#include "interpolation/log_log_steps.hpp"

namespace tessaro {

namespace {

ContinuumComponent copy_spectrum(const data::SpectrumView& s, double sigma) {
  return {{s.energy_ev.begin(), s.energy_ev.end()}, {s.pdf.begin(), s.pdf.end()}, sigma};
}

// The outgoing spectrum at incident energy e: the nearest tabulated one outside their range,
// otherwise linear in incident energy between the two around it, on the longer outgoing grid.
// Histogram spectra are stored as steps, an inner bin edge written twice (density below, then above
// it); where the outgoing grid repeats an energy, its first point takes the densities from below the
// edge and the second from above, so each bin keeps its own density.
ContinuumComponent spectrum_at(const data::ContinuumView& c, double e, double sigma) {
  const std::size_t n = c.n_spectra;
  if (n == 1) return copy_spectrum(c.spectrum(0), sigma);
  if (e < c.spectrum(0).incident_energy_ev) return copy_spectrum(c.spectrum(0), sigma);
  if (e > c.spectrum(n - 1).incident_energy_ev) return copy_spectrum(c.spectrum(n - 1), sigma);

  // Largest k with S[k] <= e, capped at n - 2.
  std::size_t lo = 0, hi = n;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (c.spectrum(mid).incident_energy_ev <= e) lo = mid + 1;
    else hi = mid;
  }
  const std::size_t k = std::min(lo - 1, n - 2);
  const data::SpectrumView a = c.spectrum(k);
  const data::SpectrumView b = c.spectrum(k + 1);
  // Two spectra at the same incident energy (only reachable at the last one): the upper one.
  if (b.incident_energy_ev == a.incident_energy_ev) return copy_spectrum(b, sigma);

  const std::span<const double> grid = b.energy_ev.size() > a.energy_ev.size() ? b.energy_ev : a.energy_ev;
  const double f = (e - a.incident_energy_ev) / (b.incident_energy_ev - a.incident_energy_ev);
  ContinuumComponent out{{grid.begin(), grid.end()}, {}, sigma};
  out.density.reserve(grid.size());
  for (std::size_t j = 0; j < grid.size(); ++j) {
    const double x = grid[j];
    const bool closes_bin = j + 1 < grid.size() && grid[j + 1] == x;
    const auto at = closes_bin ? log_log_interpolate_below : log_log_interpolate;
    const double pa = at(a.energy_ev, a.pdf, x).value_or(0.0);
    const double pb = at(b.energy_ev, b.pdf, x).value_or(0.0);
    out.density.push_back(f * (pb - pa) + pa);
  }
  return out;
}

}  // namespace

std::vector<GammaLine> secondary_gamma_lines(std::string_view nuclide, double energy_ev) {
  std::vector<GammaLine> out;
  const auto rec = data::secondary_gamma_record(nuclide);
  if (!rec) return out;
  const auto grid = rec->incident_grid;
  const std::size_t n = grid.size();
  // Outside the shared grid (or NaN) no line contributes.
  if (n < 2 || !(energy_ev >= grid[0] && energy_ev <= grid[n - 1])) return out;
  // All lines share the grid, so one search serves them all.
  const std::size_t k = last_not_above(grid, 0, n - 1, energy_ev);
  for (std::size_t i = 0; i < rec->n_lines(); ++i) {
    const double xs = log_log_on_interval(grid, rec->line(i), energy_ev, k);
    if (xs > 0.0) out.push_back({rec->line_energies[i], xs});
  }
  return out;
}

std::vector<ContinuumComponent> secondary_gamma_continuum(std::string_view nuclide, double energy_ev) {
  std::vector<ContinuumComponent> out;
  const auto rec = data::secondary_gamma_record(nuclide);
  if (!rec) return out;
  for (std::size_t i = 0; i < rec->n_continuum; ++i) {
    const data::ContinuumView c = rec->continuum_component(i);
    const double sigma = log_log_interpolate(c.incident_grid, c.xs_barn, energy_ev).value_or(0.0);
    if (!(sigma > 0.0) || c.n_spectra == 0) continue;
    out.push_back(spectrum_at(c, energy_ev, sigma));
  }
  return out;
}

}  // namespace tessaro
