/*
 * Prepares the secondary-photon dose once for many radii. prepare_secondary_photon looks up the
 * neutron coefficient of each layer, the neutron dose coefficient, nuclide fractions with atom
 * densities, and production data once per distinct nuclide. assign_slots then gives each distinct
 * photon energy (line energies and continuum-bin midpoints) a slot. Photon attenuation and dose
 * coefficients are fetched per slot on first use and kept. Each call of secondary_photon_dose
 * advances an epoch so cached attenuation factors from an earlier radius are recomputed. Errors
 * found during preparation are stored and returned only when an evaluation reaches the affected
 * layer.
 */
#include "mesh/secondary_photon_importance.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "nuclide_data/nuclide_data.hpp"
#include "point_kernel/calc.hpp"

namespace tessaro {

namespace {

using Slot = std::uint32_t;

// A total order on doubles by their bits: distinct bit patterns never share a slot.
std::uint64_t order_key(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  // Negative values get all bits flipped and non-negative values get the sign bit set, so unsigned
  // order of keys follows numeric order; -0.0 and +0.0 get different keys.
  return (bits >> 63) ? ~bits : (bits | (std::uint64_t{1} << 63));
}

// A continuum bin is used when it has a positive width and a positive midpoint.
bool usable_bin(const std::vector<double>& e, std::size_t k, double& mid) {
  const double width = e[k] - e[k - 1];
  mid = (e[k - 1] + e[k]) * 0.5;
  // Example: edges 1e5 and 3e5 eV give width 2e5 and midpoint 2e5, so the bin is used.
  return !(width <= 0.0 || mid <= 0.0);
}

// One production per nuclide, so a nuclide found in several layers has its lines and continuum
// loaded only once.
std::size_t production_index(SecondaryPhotonTables& t, const std::string& nuclide) {
  for (std::size_t p = 0; p < t.productions.size(); ++p)
    if (t.productions[p].nuclide == nuclide) return p;
  NuclideProduction production;
  production.nuclide = nuclide;
  // The production data are looked up at the source neutron energy.
  production.lines = secondary_gamma_lines(nuclide, t.energy_ev);
  production.continuum = secondary_gamma_continuum(nuclide, t.energy_ev);
  t.productions.push_back(std::move(production));
  return t.productions.size() - 1;
}

void assign_slots(SecondaryPhotonTables& t) {
  std::vector<std::uint64_t> keys;
  for (const NuclideProduction& p : t.productions) {
    for (const GammaLine& line : p.lines) keys.push_back(order_key(line.energy_ev));
    for (const ContinuumComponent& c : p.continuum) {
      // Components with fewer than two points have no bins and get no bin_slots entries;
      // secondary_photon_dose skips the same components, which keeps its bin counter in step.
      if (c.energy_ev.size() < 2) continue;
      double mid = 0.0;
      for (std::size_t k = 1; k < c.energy_ev.size(); ++k)
        if (usable_bin(c.energy_ev, k, mid)) keys.push_back(order_key(mid));
    }
  }
  std::sort(keys.begin(), keys.end());
  // After sorting and removing duplicates, a slot is the key's position. Every energy later looked
  // up was inserted here, so lower_bound finds its exact key.
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  auto slot_of = [&](double x) {
    return static_cast<Slot>(std::lower_bound(keys.begin(), keys.end(), order_key(x)) - keys.begin());
  };

  t.slot_energies.assign(keys.size(), 0.0);
  for (NuclideProduction& p : t.productions) {
    for (const GammaLine& line : p.lines) {
      const Slot s = slot_of(line.energy_ev);
      // Equal keys mean equal bit patterns, so repeated writes to a slot store the same energy.
      t.slot_energies[s] = line.energy_ev;
      p.line_slots.push_back(s);
    }
    for (const ContinuumComponent& c : p.continuum) {
      if (c.energy_ev.size() < 2) continue;
      double mid = 0.0;
      for (std::size_t k = 1; k < c.energy_ev.size(); ++k) {
        if (!usable_bin(c.energy_ev, k, mid)) {
          // An unusable bin still takes an entry, so bin_slots holds exactly one entry per bin, in
          // the order secondary_photon_dose walks them.
          p.bin_slots.push_back(SecondaryPhotonTables::kNoSlot);
          continue;
        }
        const Slot s = slot_of(mid);
        t.slot_energies[s] = mid;
        p.bin_slots.push_back(s);
      }
    }
  }
  const std::size_t n = t.layers.size();
  t.photon_mu.assign(keys.size() * n, LazyCoefficient{});
  t.photon_dose.assign(keys.size(), LazyCoefficient{});
  t.attenuation.assign(keys.size() * n, 0.0);
  t.attenuation_failure.assign(keys.size() * n, 0);
  // Stamps start at 0, while the epoch is raised before each evaluation, so the first evaluation
  // finds every entry stale.
  t.attenuation_stamp.assign(keys.size() * n, 0);
}

const LazyCoefficient& photon_mu(SecondaryPhotonTables& t, Slot s, std::size_t layer) {
  // Row-major [slot][layer] indexing, with the layer count as the row length.
  LazyCoefficient& c = t.photon_mu[static_cast<std::size_t>(s) * t.layers.size() + layer];
  if (c.state == LazyCoefficient::State::Unknown) {
    Result<double> mu = layer_coefficient(t.layers[layer], t.slot_energies[s], Particle::Photon);
    // A failure is stored as well, so a failing lookup is never retried; its value stays 0.
    c.state = mu ? LazyCoefficient::State::Ok : LazyCoefficient::State::Failed;
    c.value = mu ? *mu : 0.0;
  }
  return c;
}

const LazyCoefficient& photon_dose_coefficient(SecondaryPhotonTables& t, Slot s) {
  LazyCoefficient& c = t.photon_dose[s];
  if (c.state == LazyCoefficient::State::Unknown) {
    Result<double> h = dose_coefficient(t.geometry, Particle::Photon, t.slot_energies[s]);
    c.state = h ? LazyCoefficient::State::Ok : LazyCoefficient::State::Failed;
    c.value = h ? *h : 0.0;
  }
  return c;
}

// The kept layers of one evaluation, with the cut layer's thickness.
struct KeptShield {
  std::size_t count = 0;
  const Truncation* cut = nullptr;
  std::span<const Layer> layers;

  double thickness(std::size_t j) const {
    // Only the layer at index whole_layers can be the partial one; every other kept layer uses its
    // full thickness.
    return cut->has_partial && j == cut->whole_layers ? cut->partial_thickness : layers[j].thickness;
  }
};

// exp(-tau) from the middle of layer i outward through the kept layers; a failing coefficient counts as
// 0 and the first failing layer is reported in `failed` (the kept count when none fails).
double attenuation(SecondaryPhotonTables& t, const KeptShield& kept, std::size_t i, Slot s, std::size_t& failed) {
  // The cache is keyed by slot and emitting layer only; the per-evaluation epoch is what keeps a
  // different cut from reusing stale values.
  const std::size_t at = static_cast<std::size_t>(s) * t.layers.size() + i;
  if (t.attenuation_stamp[at] != t.epoch) {
    std::size_t first_failure = kept.count;
    auto mu = [&](std::size_t j) {
      const LazyCoefficient& c = photon_mu(t, s, j);
      // Only the first failing layer is recorded, because later failures find `first_failure`
      // already changed.
      if (c.state == LazyCoefficient::State::Failed && first_failure == kept.count) first_failure = j;
      return c.value;
    };
    // Half of the emitting layer plus all kept layers outside it. Example: μ = 0.2 over 4 cm gives
    // 0.4, then μ = 0.1 over 10 cm adds 1.0, so tau = 1.4 and the factor is exp(-1.4) ≈ 0.2466.
    double tau = 0.5 * mu(i) * kept.thickness(i);
    for (std::size_t j = i + 1; j < kept.count; ++j) tau += mu(j) * kept.thickness(j);
    t.attenuation[at] = std::exp(-tau);
    t.attenuation_failure[at] = first_failure;
    t.attenuation_stamp[at] = t.epoch;
  }
  failed = t.attenuation_failure[at];
  return t.attenuation[at];
}

}  // namespace

SecondaryPhotonTables prepare_secondary_photon(std::span<const Layer> layers, double energy_ev,
                                               const std::string& geometry) {
  SecondaryPhotonTables t;
  t.layers = layers;
  t.energy_ev = energy_ev;
  t.geometry = geometry;
  // The layer count as the error layer means no neutron coefficient failed.
  t.neutron_error_layer = layers.size();
  // A non-positive or NaN energy leaves the tables empty; secondary_photon_dose returns
  // invalid_energy before reading them.
  if (!(energy_ev > 0.0)) return t;  // refused before anything is looked up

  for (std::size_t i = 0; i < layers.size(); ++i) {
    Result<double> mu = layer_coefficient(layers[i], energy_ev, Particle::Neutron);
    if (!mu) {
      // Lookup stops at the first failing layer, so mu_neutron covers only the layers before it.
      t.neutron_error_layer = i;
      t.neutron_error = std::move(mu).error();
      break;
    }
    t.mu_neutron.push_back(*mu);
  }
  Result<double> h = dose_coefficient(geometry, Particle::Neutron, energy_ev);
  // The dose error is kept and returned by every evaluation that gets past the neutron-coefficient
  // check.
  if (!h) t.neutron_dose_error = std::move(h).error();

  t.resolution_errors.resize(layers.size());
  t.nuclides.resize(layers.size());
  for (std::size_t i = 0; i < layers.size(); ++i) {
    // A layer without material has no nuclides and produces no photons.
    if (!layers[i].material) continue;
    Result<std::vector<NuclideFraction>> fractions = resolve_nuclide_mass_fractions(*layers[i].material);
    if (!fractions) {
      t.resolution_errors[i] = std::move(fractions).error();
      continue;
    }
    const double density = layers[i].material->density;
    for (const NuclideFraction& f : *fractions) {
      LayerNuclide n;
      Result<double> mass = nuclide_atomic_mass(f.nuclide);
      // Atoms per cm³ = density × mass fraction × N_A / atomic mass; density 1, fraction 1 and
      // mass 12 give about 5.02e22.
      if (mass) n.atoms = density * f.mass_fraction * kAvogadro / *mass;
      else n.mass_error = std::move(mass).error();
      n.production = production_index(t, f.nuclide);
      t.nuclides[i].push_back(std::move(n));
    }
  }
  // Slots are assigned only after every production is known, so all photon energies get a slot.
  assign_slots(t);
  return t;
}

Result<double> secondary_photon_dose(SecondaryPhotonTables& t, const Truncation& cut) {
  if (!(t.energy_ev > 0.0)) return invalid_energy(t.energy_ev);
  const KeptShield kept{cut.kept(), &cut, t.layers};
  // A failing neutron coefficient matters only if its layer lies inside the kept shield.
  if (t.neutron_error_layer < kept.count) return *t.neutron_error;
  if (t.neutron_dose_error) return *t.neutron_dose_error;

  double outer_radius = -0.0;
  for (std::size_t j = 0; j < kept.count; ++j) outer_radius += kept.thickness(j);
  // The kept layers and cut thickness may differ from the previous radius, so raising the epoch
  // invalidates all cached attenuation factors.
  ++t.epoch;

  double depth = 0.0;  // neutron optical depth at the inner boundary of layer i
  double inner = 0.0;  // inner radius of layer i
  double photon_dose = 0.0;
  for (std::size_t i = 0; i < kept.count; ++i) {
    const double thickness = kept.thickness(i);
    const double depth_here = depth;
    const double inner_here = inner;
    // Depth and radius advance before the material test, so layers beyond a material-less layer
    // still see the correct depth.
    depth = depth + t.mu_neutron[i] * thickness;
    inner = inner + thickness;
    if (!t.layers[i].material) continue;
    if (t.resolution_errors[i]) return *t.resolution_errors[i];

    const double tau_mid = depth_here + 0.5 * t.mu_neutron[i] * thickness;
    const double buildup_mid = evaluate_buildup(BuildupModel::none(), tau_mid);
    const double r_mid = inner_here + 0.5 * thickness;
    const double flux_mid = std::exp(-tau_mid) * (1.0 / (kFourPi * r_mid * r_mid)) * buildup_mid;
    // Spreading from the layer's midpoint to the outer surface. Example: r_mid = 1 and an outer
    // radius of 5 give 1 / (4π × 16).
    const double spreading = 1.0 / (kFourPi * (outer_radius - r_mid) * (outer_radius - r_mid));

    for (const LayerNuclide& nuclide : t.nuclides[i]) {
      if (nuclide.mass_error) return *nuclide.mass_error;
      const double atoms = nuclide.atoms;
      const NuclideProduction& production = t.productions[nuclide.production];

      for (std::size_t l = 0; l < production.lines.size(); ++l) {
        const GammaLine& line = production.lines[l];
        const Slot s = production.line_slots[l];
        // Multiplying by 4π r_mid² undoes the flux's spreading; thickness and kBarnCm2 turn the
        // barn cross-section into a yield per unit of shell.
        const double produced = line.xs_barn * atoms * kBarnCm2 * flux_mid * 4.0 * kPi * r_mid * r_mid * thickness;
        std::size_t failed = kept.count;
        const double att = attenuation(t, kept, i, s, failed);
        // The cached entry keeps only a failed state, not an error, so the lookup is repeated at
        // the line energy for the first failing layer to obtain the error to return.
        if (failed != kept.count) {
          // A line's photon coefficient must exist: its failure ends the calculation.
          Result<double> mu = layer_coefficient(t.layers[failed], line.energy_ev, Particle::Photon);
          if (!mu) return std::move(mu).error();
        }
        const LazyCoefficient& h = photon_dose_coefficient(t, s);
        // A line with no dose coefficient contributes nothing and does not stop the sum.
        if (h.state != LazyCoefficient::State::Ok) continue;
        photon_dose += produced * spreading * att * h.value * kPicoSievert;
      }

      // The counter runs across all components of the production, following the order in which
      // bin_slots was filled.
      std::size_t bin = 0;
      for (const ContinuumComponent& component : production.continuum) {
        const std::vector<double>& e = component.energy_ev;
        const std::vector<double>& p = component.density;
        if (e.size() < 2) continue;
        const double produced =
            component.xs_barn * atoms * kBarnCm2 * flux_mid * 4.0 * kPi * r_mid * r_mid * thickness;
        for (std::size_t k = 1; k < e.size(); ++k) {
          const Slot s = production.bin_slots[bin++];
          if (s == SecondaryPhotonTables::kNoSlot) continue;
          // A bin's attenuation cannot fail, so a bin outside the dose table is skipped before it.
          const LazyCoefficient& h = photon_dose_coefficient(t, s);
          if (h.state != LazyCoefficient::State::Ok) continue;
          std::size_t failed = kept.count;
          const double att = attenuation(t, kept, i, s, failed);
          // Trapezoid rule: width × mean density. Example: energies 1e5 to 3e5 eV with densities
          // 1e-6 and 3e-6 give 2e5 × 2e-6 = 0.4 of `produced`.
          photon_dose += att * (e[k] - e[k - 1]) * (p[k - 1] + p[k]) * 0.5 * produced * spreading * h.value *
                         kPicoSievert;
        }
      }
    }
  }
  return photon_dose;
}

}  // namespace tessaro
