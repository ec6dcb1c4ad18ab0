// The secondary-gamma dose with every lookup made once per call. The terms and their order of
// addition are those of compute_secondary_gamma_reference; what changes is that
// - each layer's nuclide fractions are resolved once and each nuclide's production data is read once,
//   however many layers hold the nuclide;
// - every distinct photon energy (a line energy or a continuum bin midpoint, wherever it occurs) gets
//   a slot, and each element's photon cross section, each layer's photon coefficient, the photon dose
//   coefficient and, per emitting layer, the attenuation factor exp(-tau) are evaluated at most once
//   per slot, on first use (PhotonTables);
// - the loops over lines and bins only read those tables: they allocate nothing.
// tau for emitting layer i is still summed as 0.5 * mu_i * t_i followed by mu_j * t_j for j > i in
// layer order, so every factor is the value the plain order computes.
#include "secondary_gamma/secondary_gamma.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "data/lookup.hpp"
#include "nuclide_data/nuclide_data.hpp"
#include "point_kernel/calc.hpp"
#include "secondary_gamma/photon_tables.hpp"

namespace tessaro {

namespace {

using Slot = PhotonTables::Slot;
constexpr Slot kSkippedBin = UINT32_MAX;

// A total order on doubles by their bits: distinct bit patterns never share a slot.
std::uint64_t order_key(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  return (bits >> 63) ? ~bits : (bits | (std::uint64_t{1} << 63));
}

// The midpoint of bin (e[k-1], e[k]), or false for a bin that contributes nothing (no width, or a
// midpoint at or below 0).
bool bin_midpoint(const std::vector<double>& e, std::size_t k, double& mid) {
  const double width = e[k] - e[k - 1];
  mid = (e[k - 1] + e[k]) * 0.5;
  return !(width <= 0.0 || mid <= 0.0);
}

// One nuclide's production at the neutron energy, with the energy slot of every line and bin.
struct Production {
  std::string_view nuclide;
  std::vector<GammaLine> lines;
  std::vector<ContinuumComponent> continuum;
  std::vector<Slot> line_slots;  // one per line
  std::vector<Slot> bin_slots;   // per component with >= 2 points, bins k = 1 .. m-1; kSkippedBin
};

// Production data of every nuclide of the resolved layers, and the distinct photon energies in it.
struct ProductionSet {
  std::vector<Production> productions;
  std::vector<double> energies;  // slot -> energy

  const Production* of(std::string_view nuclide) const {
    for (const Production& p : productions)
      if (p.nuclide == nuclide) return &p;
    return nullptr;  // not reached: every nuclide of a resolved layer was collected
  }
};

ProductionSet collect_productions(const std::vector<Result<std::vector<NuclideFraction>>>& fractions,
                                  double energy_ev) {
  ProductionSet set;
  for (const auto& layer_fractions : fractions) {
    if (!layer_fractions) continue;
    for (const NuclideFraction& f : *layer_fractions) {
      const bool seen = std::any_of(set.productions.begin(), set.productions.end(),
                                    [&](const Production& p) { return p.nuclide == f.nuclide; });
      if (seen) continue;
      Production p;
      p.nuclide = f.nuclide;
      p.lines = secondary_gamma_lines(f.nuclide, energy_ev);
      p.continuum = secondary_gamma_continuum(f.nuclide, energy_ev);
      set.productions.push_back(std::move(p));
    }
  }

  // Distinct energies, by bit pattern.
  std::vector<std::uint64_t> keys;
  for (const Production& p : set.productions) {
    for (const GammaLine& line : p.lines) keys.push_back(order_key(line.energy_ev));
    for (const ContinuumComponent& c : p.continuum) {
      const std::vector<double>& e = c.energy_ev;
      if (e.size() < 2) continue;
      double mid = 0.0;
      for (std::size_t k = 1; k < e.size(); ++k)
        if (bin_midpoint(e, k, mid)) keys.push_back(order_key(mid));
    }
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  auto slot_of = [&](double x) {
    return static_cast<Slot>(std::lower_bound(keys.begin(), keys.end(), order_key(x)) - keys.begin());
  };

  set.energies.resize(keys.size());
  for (Production& p : set.productions) {
    p.line_slots.reserve(p.lines.size());
    for (const GammaLine& line : p.lines) {
      const Slot s = slot_of(line.energy_ev);
      set.energies[s] = line.energy_ev;
      p.line_slots.push_back(s);
    }
    for (const ContinuumComponent& c : p.continuum) {
      const std::vector<double>& e = c.energy_ev;
      if (e.size() < 2) continue;
      double mid = 0.0;
      for (std::size_t k = 1; k < e.size(); ++k) {
        if (!bin_midpoint(e, k, mid)) {
          p.bin_slots.push_back(kSkippedBin);
          continue;
        }
        const Slot s = slot_of(mid);
        set.energies[s] = mid;
        p.bin_slots.push_back(s);
      }
    }
  }
  return set;
}

}  // namespace

Result<SecondaryGammaResult> compute_secondary_gamma(std::span<const Layer> layers, double energy_ev,
                                                     std::string_view geometry, const BuildupModel& model) {
  if (!(energy_ev > 0.0)) return invalid_energy(energy_ev);  // NaN included

  double outer_radius = -0.0;
  for (const Layer& layer : layers) outer_radius += layer.thickness;

  Result<CalcResult> direct = compute_flux(layers, energy_ev, Particle::Neutron, model);
  if (!direct) return std::move(direct).error();
  Result<double> h_neutron = dose_coefficient(geometry, Particle::Neutron, energy_ev);
  if (!h_neutron) return std::move(h_neutron).error();
  const double neutron_dose = direct->flux * *h_neutron * kPicoSievert;

  const std::size_t n_layers = layers.size();
  std::vector<double> mu_neutron(n_layers, 0.0);
  std::vector<double> depth(n_layers + 1, 0.0);
  std::vector<double> inner(n_layers + 1, 0.0);
  for (std::size_t i = 0; i < n_layers; ++i) {
    Result<double> mu = layer_coefficient(layers[i], energy_ev, Particle::Neutron);
    if (!mu) return std::move(mu).error();
    mu_neutron[i] = *mu;
    depth[i + 1] = depth[i] + *mu * layers[i].thickness;
    inner[i + 1] = inner[i] + layers[i].thickness;
  }

  // Resolutions are kept with their errors, which are reported when the loop below reaches the layer.
  std::vector<Result<std::vector<NuclideFraction>>> fractions;
  fractions.reserve(n_layers);
  for (const Layer& layer : layers)
    fractions.push_back(layer.material ? resolve_nuclide_mass_fractions(*layer.material)
                                       : Result<std::vector<NuclideFraction>>(std::vector<NuclideFraction>{}));
  ProductionSet set = collect_productions(fractions, energy_ev);
  PhotonTables photons(layers, std::move(set.energies), geometry);

  double photon_dose = 0.0;
  for (std::size_t i = 0; i < n_layers; ++i) {
    const Layer& layer = layers[i];
    if (!layer.material) continue;
    const double t = layer.thickness;
    if (!fractions[i]) return fractions[i].error();
    const double density = layer.material->density;

    const double tau_mid = depth[i] + 0.5 * mu_neutron[i] * t;
    const double buildup_mid = evaluate_buildup(model, tau_mid);
    const double r_mid = inner[i] + 0.5 * t;
    const double flux_mid = std::exp(-tau_mid) * (1.0 / (kFourPi * r_mid * r_mid)) * buildup_mid;
    const double spreading = 1.0 / (kFourPi * (outer_radius - r_mid) * (outer_radius - r_mid));

    for (const NuclideFraction& fraction : *fractions[i]) {
      Result<double> mass = nuclide_atomic_mass(fraction.nuclide);
      if (!mass) return std::move(mass).error();
      const double atoms = density * fraction.mass_fraction * kAvogadro / *mass;
      const Production* found = set.of(fraction.nuclide);
      if (!found) continue;
      const Production& production = *found;

      for (std::size_t l = 0; l < production.lines.size(); ++l) {
        const GammaLine& line = production.lines[l];
        const Slot s = production.line_slots[l];
        const double produced = line.xs_barn * atoms * kBarnCm2 * flux_mid * 4.0 * kPi * r_mid * r_mid * t;
        std::size_t failed = n_layers;
        const double attenuation = photons.attenuation(i, s, failed);
        if (failed != n_layers) {
          // A line's photon coefficient must exist: its failure ends the calculation.
          Result<double> mu = layer_coefficient(layers[failed], line.energy_ev, Particle::Photon);
          if (!mu) return std::move(mu).error();
        }
        double h = 0.0;
        if (!photons.dose_coefficient_at(s, h)) continue;
        photon_dose += produced * spreading * attenuation * h * kPicoSievert;
      }

      std::size_t bin = 0;
      for (const ContinuumComponent& component : production.continuum) {
        const std::vector<double>& e = component.energy_ev;
        const std::vector<double>& p = component.density;
        if (e.size() < 2) continue;
        const double produced = component.xs_barn * atoms * kBarnCm2 * flux_mid * 4.0 * kPi * r_mid * r_mid * t;
        for (std::size_t k = 1; k < e.size(); ++k) {
          const Slot s = production.bin_slots[bin++];
          if (s == kSkippedBin) continue;
          // A bin's attenuation cannot fail, so a bin outside the dose table is skipped before it.
          double h = 0.0;
          if (!photons.dose_coefficient_at(s, h)) continue;
          std::size_t failed = n_layers;
          const double attenuation = photons.attenuation(i, s, failed);
          photon_dose +=
              attenuation * (e[k] - e[k - 1]) * (p[k - 1] + p[k]) * 0.5 * produced * spreading * h * kPicoSievert;
        }
      }
    }
  }

  SecondaryGammaResult out;
  out.neutron_dose = neutron_dose;
  out.secondary_photon_dose = photon_dose;
  out.total_dose = neutron_dose + photon_dose;
  out.total_distance_cm = outer_radius;
  out.source_strength = 1.0;
  return out;
}

}  // namespace tessaro
