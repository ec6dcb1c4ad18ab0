/*
 * Computes the dose outside a truncated shield from a neutron point source: the direct neutrons
 * plus the secondary photons they make. prepare_secondary_gamma does everything independent of the
 * truncation once: neutron coefficients, the neutron dose coefficient, each layer's nuclide number
 * densities, each nuclide's line and continuum production at the source energy, and the photon
 * energy slots of a PhotonTables. Lookup errors are stored rather than returned.
 * evaluate_secondary_gamma may then run for many truncations on the same preparation, which it
 * mutates through the photon caches; it reports a stored error only when a kept layer reaches it.
 */
#include "secondary_gamma/prepared_secondary_gamma.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "nuclide_data/nuclide_data.hpp"
#include "positive_finite.hpp"

namespace tessaro {

namespace {

using Slot = PhotonTables::Slot;

// A total order on doubles by their bits: distinct bit patterns never share a slot.
std::uint64_t order_key(double x) {
  // Negative values have all bits flipped and positive ones get the sign bit set, so unsigned
  // order follows numeric order and -0.0 sorts just below 0.0.
  const auto bits = std::bit_cast<std::uint64_t>(x);
  return (bits >> 63) ? ~bits : (bits | (std::uint64_t{1} << 63));
}

// The midpoint of bin (e[k-1], e[k]), or false for a bin that contributes nothing (no width, or a
// midpoint at or below 0).
bool bin_midpoint(const std::vector<double>& e, std::size_t k, double& mid) {
  // A bin with e[k] = e[k - 1] or a midpoint at or below 0 is skipped, yet still occupies a bin
  // position.
  const double width = e[k] - e[k - 1];
  mid = (e[k - 1] + e[k]) * 0.5;
  return !(width <= 0.0 || mid <= 0.0);
}

std::size_t production_index(PreparedSecondaryGamma& p, const std::string& nuclide) {
  // Productions are shared by every layer holding the nuclide, so its lines and continuum are
  // looked up once.
  for (std::size_t k = 0; k < p.productions.size(); ++k)
    if (p.productions[k].nuclide == nuclide) return k;
  NuclideProduction production;
  production.nuclide = nuclide;
  production.lines = secondary_gamma_lines(nuclide, p.energy_ev);
  production.continuum = secondary_gamma_continuum(nuclide, p.energy_ev);
  p.productions.push_back(std::move(production));
  return p.productions.size() - 1;
}

// Gives every distinct photon energy of the productions (by bit pattern) a slot; returns slot -> energy.
std::vector<double> assign_slots(std::vector<NuclideProduction>& productions) {
  std::vector<std::uint64_t> keys;
  for (const NuclideProduction& p : productions) {
    // The first pass only collects keys; after sorting and removing duplicates, a slot is an
    // energy's rank, so equal line energies of different nuclides share one slot.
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

  std::vector<double> energies(keys.size(), 0.0);
  // The second pass records slots in exactly the order evaluate_secondary_gamma walks lines and
  // bins.
  for (NuclideProduction& p : productions) {
    p.line_slots.reserve(p.lines.size());
    for (const GammaLine& line : p.lines) {
      const Slot s = slot_of(line.energy_ev);
      energies[s] = line.energy_ev;
      p.line_slots.push_back(s);
    }
    for (const ContinuumComponent& c : p.continuum) {
      const std::vector<double>& e = c.energy_ev;
      // Components with fewer than two points add no bin entries here and are skipped without
      // advancing the bin index during evaluation, which keeps bin_slots aligned.
      if (e.size() < 2) continue;
      double mid = 0.0;
      for (std::size_t k = 1; k < e.size(); ++k) {
        if (!bin_midpoint(e, k, mid)) {
          // The marker keeps one entry per bin, so indices stay in step with the continuum's bins.
          p.bin_slots.push_back(NuclideProduction::kSkippedBin);
          continue;
        }
        const Slot s = slot_of(mid);
        energies[s] = mid;
        p.bin_slots.push_back(s);
      }
    }
  }
  return energies;
}

}  // namespace

PreparedSecondaryGamma prepare_secondary_gamma(std::span<const Layer> layers, double energy_ev,
                                               std::string geometry, const BuildupModel& model, Cancel& cancel) {
  PreparedSecondaryGamma p;
  p.layers = layers;
  p.energy_ev = energy_ev;
  p.model = model;
  // With no photons built, evaluation must check the energy again before touching them.
  if (!positive_finite(energy_ev)) return p;  // refused before anything is looked up

  p.neutron = layer_coefficients(layers, energy_ev, Particle::Neutron, cancel);
  p.neutron_dose_coefficient.emplace(dose_coefficient(geometry, Particle::Neutron, energy_ev));

  // Resolutions and atomic masses are kept with their errors, reported when an evaluation reaches them.
  p.resolution_errors.resize(layers.size());
  p.nuclides.resize(layers.size());
  for (std::size_t i = 0; i < layers.size(); ++i) {
    // Returning here leaves photons empty; evaluation first checks cancel.stopped for that reason.
    if (stop_requested(cancel, kLookupUnits)) return p;
    if (!layers[i].material) continue;
    Result<std::vector<NuclideFraction>> fractions = resolve_nuclide_mass_fractions(*layers[i].material);
    if (!fractions) {
      p.resolution_errors[i] = std::move(fractions).error();
      continue;
    }
    const double density = layers[i].material->density;
    p.nuclides[i].reserve(fractions->size());
    for (const NuclideFraction& f : *fractions) {
      LayerNuclide n;
      Result<double> mass = nuclide_atomic_mass(f.nuclide);
      // Number density from the mass fraction: water's hydrogen, density 1 with fraction 0.112 and
      // mass 1.008, gives 0.112 * 6.022e23 / 1.008 = 6.69e22.
      if (mass) n.atoms = density * f.mass_fraction * kAvogadro / *mass;
      else n.mass_error = std::move(mass).error();
      // The production is linked even when the mass failed; that failure is reported only if an
      // evaluation reaches this nuclide.
      n.production = production_index(p, f.nuclide);
      p.nuclides[i].push_back(std::move(n));
    }
  }
  // Slots are assigned after every layer is resolved, so they cover all productions.
  p.photons.emplace(layers, assign_slots(p.productions), std::move(geometry));
  return p;
}

Result<SecondaryGammaResult> evaluate_secondary_gamma(PreparedSecondaryGamma& p, const Truncation& cut,
                                                      Cancel& cancel) {
  if (cancel.stopped) return cancelled();  // the preparation may be incomplete
  if (!positive_finite(p.energy_ev)) return invalid_energy(p.energy_ev);
  const std::size_t kept = cut.kept();

  double outer_radius = -0.0;
  for (std::size_t j = 0; j < kept; ++j) outer_radius += kept_thickness(p.layers, cut, j);

  // Direct neutrons at the outer surface.
  Result<CalcResult> direct = flux_through(p.layers, cut, p.neutron, p.model);
  // A failing flux is reported before a failing neutron dose coefficient.
  if (!direct) return std::move(direct).error();
  const Result<double>& h_neutron = *p.neutron_dose_coefficient;
  if (!h_neutron) return h_neutron.error();
  // kPicoSievert converts the dose coefficient's pSv to Sv.
  const double neutron_dose = direct->flux * *h_neutron * kPicoSievert;

  PhotonTables& photons = *p.photons;
  photons.begin_evaluation(cut);
  const std::vector<double>& mu_neutron = p.neutron.mu;  // covers the kept layers: the flux succeeded
  double depth = 0.0;  // neutron optical depth at the inner boundary of layer i
  double inner = 0.0;  // inner radius of layer i
  double photon_dose = 0.0;
  for (std::size_t i = 0; i < kept; ++i) {
    const double t = kept_thickness(p.layers, cut, i);
    const double depth_here = depth;
    const double inner_here = inner;
    // Depth and radius advance before the void check, so a void layer still moves the next layer
    // outward.
    depth = depth + mu_neutron[i] * t;
    inner = inner + t;
    if (!p.layers[i].material) continue;
    // Resolution errors of layers cut away by the truncation are never reported.
    if (p.resolution_errors[i]) return *p.resolution_errors[i];

    const double tau_mid = depth_here + 0.5 * mu_neutron[i] * t;
    // The build-up is taken at the source energy and the neutron optical depth to the middle of
    // the layer.
    const Result<double> buildup = buildup_factor_at(p.model, p.energy_ev, tau_mid);
    if (!buildup) return buildup.error();
    const double buildup_mid = *buildup;
    const double r_mid = inner_here + 0.5 * t;
    // The neutron flux at mid-layer: uncollided attenuation times inverse-square spreading from
    // the source, times build-up.
    const double flux_mid = std::exp(-tau_mid) * (1.0 / (kFourPi * r_mid * r_mid)) * buildup_mid;
    // The layer's photons leave as if from a point at r_mid: a 10 cm single layer has r_mid = 5
    // and a 5 cm distance to the surface.
    const double spreading = 1.0 / (kFourPi * (outer_radius - r_mid) * (outer_radius - r_mid));

    for (const LayerNuclide& nuclide : p.nuclides[i]) {
      if (nuclide.mass_error) return *nuclide.mass_error;
      const double atoms = nuclide.atoms;
      const NuclideProduction& production = p.productions[nuclide.production];
      // Each line and bin may walk the layers outside this one for its attenuation factor.
      const std::size_t terms = 1 + production.lines.size() + production.bin_slots.size();
      // The work counted grows with the layers outside this one, which each term's attenuation may
      // walk.
      if (stop_requested(cancel, terms * (kept - i))) return cancelled();

      for (std::size_t l = 0; l < production.lines.size(); ++l) {
        const GammaLine& line = production.lines[l];
        const Slot s = production.line_slots[l];
        // Reactions per source neutron in the layer, the volume taken as 4 pi r_mid^2 t.
        const double produced = line.xs_barn * atoms * kBarnCm2 * flux_mid * 4.0 * kPi * r_mid * r_mid * t;
        std::size_t failed = kept;
        const double attenuation = photons.attenuation(i, s, failed);
        if (failed != kept) {
          // A line's photon coefficient must exist: its failure ends the calculation.
          Result<double> mu = layer_coefficient(p.layers[failed], line.energy_ev, Particle::Photon);
          // The coefficient is asked again only for the error it carries; a line outside the dose
          // table is merely skipped.
          if (!mu) return std::move(mu).error();
        }
        double h = 0.0;
        if (!photons.dose_coefficient_at(s, h)) continue;
        photon_dose += produced * spreading * attenuation * h * kPicoSievert;
      }

      std::size_t bin = 0;
      for (const ContinuumComponent& component : production.continuum) {
        const std::vector<double>& e = component.energy_ev;
        const std::vector<double>& dens = component.density;
        if (e.size() < 2) continue;
        // The component's reactions in the layer; each bin takes the share of its density
        // integral.
        const double produced = component.xs_barn * atoms * kBarnCm2 * flux_mid * 4.0 * kPi * r_mid * r_mid * t;
        for (std::size_t k = 1; k < e.size(); ++k) {
          // Advances for every bin, skipped or not, matching the order in which assign_slots
          // recorded them.
          const Slot s = production.bin_slots[bin++];
          if (s == NuclideProduction::kSkippedBin) continue;
          // A bin's attenuation cannot fail, so a bin outside the dose table is skipped before it.
          double h = 0.0;
          if (!photons.dose_coefficient_at(s, h)) continue;
          std::size_t failed = kept;
          const double attenuation = photons.attenuation(i, s, failed);
          // Trapezoid share of the bin: e = [1e6, 2e6] eV with density 1e-6 at both ends gives 1e6
          // * 1e-6 = 1, the whole yield.
          photon_dose += attenuation * (e[k] - e[k - 1]) * (dens[k - 1] + dens[k]) * 0.5 * produced * spreading * h *
                         kPicoSievert;
        }
      }
    }
  }

  // The outer radius is the sum of the kept thicknesses.
  return secondary_gamma_result(neutron_dose, photon_dose, outer_radius);
}

}  // namespace tessaro
