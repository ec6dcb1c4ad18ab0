/*
 * Builds the macroscopic few-group constants of each shield layer. It resolves each material into
 * nuclides and keeps one shared record per distinct nuclide across all layers. It then sums
 * atom-density-weighted cross sections into the layer's group arrays and tallies its photon
 * production per group and bin. Each nuclide's values are self-shielded by interpolating its
 * tabulated sets in s0/(s0 + 10 b), with s0 taken from the dilute total of the rest of its layer.
 * With a monoenergetic source, the source's group is rescaled and its transfer row narrowed to
 * energies below the source.
 */
#include "removal_diffusion/layer_groups.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "composition/material.hpp"
#include "data/lookup.hpp"
#include "nuclide_data/nuclide_data.hpp"

namespace tessaro {

namespace {

constexpr double kShieldingScaleBarn = 10.0;  // the self-shielded sets are interpolated in s0 / (s0 + 10 b)
// Midpoint-rule points, evenly spaced in lethargy, for each of the two removal cross section
// averages in source_group_scale.
constexpr std::size_t kSourceGroupPoints = 8;

// The four group values of a nuclide, self-shielded by the background s0 (barns per atom) of group g.
GroupValues shielded_values(const data::DiffusionNuclide& d, std::span<const double> backgrounds, std::size_t g,
                            double s0) {
  GroupValues dil = dilute_values(d, g);
  // Nuclides without shielded sets, and the last (thermal) group, keep the infinitely dilute
  // values.
  if (d.n_shielded == 0 || g + 1 == d.n_groups) return dil;
  const double x = s0 / (s0 + kShieldingScaleBarn);
  auto at = [&](std::size_t i) {
    // One past the last background stands for infinite dilution: x = 1 with the dilute values, so
    // interpolation always ends there.
    if (i == backgrounds.size()) return std::pair{1.0, dil};
    const data::GroupSet s = d.shielded_set(i);
    return std::pair{backgrounds[i] / (backgrounds[i] + kShieldingScaleBarn),
                     GroupValues{s.total[g], s.elastic[g], s.absorption[g], s.inelastic[g]}};
  };
  for (std::size_t i = 0; i < backgrounds.size(); ++i) {
    auto [x0, v0] = at(i);
    auto [x1, v1] = at(i + 1);
    // The first segment whose upper x reaches x is used, and the last is taken regardless;
    // clamping f holds x below the first set at that set's values. Example: backgrounds 1 and 100
    // b give x0 ≈ 0.091 and x1 ≈ 0.909, and s0 = 10 b gives x = 0.5, so f = 0.5.
    if (x <= x1 || i + 1 == backgrounds.size()) {
      const double f = std::clamp((x - x0) / (x1 - x0), 0.0, 1.0);
      return {v0.total + f * (v1.total - v0.total), v0.elastic + f * (v1.elastic - v0.elastic),
              v0.absorption + f * (v1.absorption - v0.absorption), v0.inelastic + f * (v1.inelastic - v0.inelastic)};
    }
  }
  // Reached only when backgrounds is empty, since the last loop pass always returns.
  return dil;
}

// The group holding a monoenergetic source has neutrons below the source energy only: its cross
// sections are scaled by the removal cross section averaged over [lower bound, E] against its average
// over the whole group (both evenly in lethargy), and its slowing-down fractions are those of
// neutrons in [lower bound, E] (narrow_transfer_row).
Result<double> source_group_scale(std::string_view nuclide, double lo, double hi, double e) {
  double below = 0.0, whole = 0.0;
  for (std::size_t k = 0; k < kSourceGroupPoints; ++k) {
    // u = (k + 0.5)/8 gives the midpoints of eight equal lethargy steps: the first average spans
    // [lo, e], the second [lo, hi]. Equal point counts let the ratio of sums stand for the ratio
    // of averages.
    const double u = (static_cast<double>(k) + 0.5) / kSourceGroupPoints;
    Result<double> a = nuclide_removal_xs(nuclide, lo * std::pow(e / lo, u));
    if (!a) return std::move(a).error();
    Result<double> b = nuclide_removal_xs(nuclide, lo * std::pow(hi / lo, u));
    if (!b) return std::move(b).error();
    below += *a;
    whole += *b;
  }
  // A zero whole-group sum leaves the group unscaled.
  return whole > 0.0 ? below / whole : 1.0;
}

}  // namespace

// bounds descend, and group g spans [bounds[g+1], bounds[g]]; energies above bounds[0] fall in
// group 0, and an energy equal to a lower bound goes to the group beneath. Example: bounds {2e7,
// 1e6, 1, 1e-5} give 2e6 eV → 0, 1e6 eV → 1 and 0.5 eV → 2.
std::size_t group_of(std::span<const double> bounds, double energy_ev) {
  const std::size_t n = bounds.size() - 1;
  for (std::size_t g = 0; g + 1 < n; ++g)
    if (energy_ev > bounds[g + 1]) return g;
  return n - 1;
}

GroupValues dilute_values(const data::DiffusionNuclide& d, std::size_t g) {
  return {d.dilute.total[g], d.dilute.elastic[g], d.dilute.absorption[g], d.dilute.inelastic[g]};
}

Result<ShieldGroups> shield_groups(std::span<const Layer> layers, const data::DiffusionGroups& groups,
                                   std::optional<double> source_energy) {
  const std::size_t G = groups.n_groups(), K = groups.n_bins();
  const std::size_t thermal = G - 1;
  // Without a source energy g_source is G, which matches no group, so nothing is rescaled.
  const std::size_t g_source = source_energy ? group_of(groups.bounds, *source_energy) : G;
  ShieldGroups out;
  std::vector<ShieldNuclide>& nuclides = out.nuclides;
  std::vector<LayerGroups>& lg = out.layers;
  lg.resize(layers.size());
  for (std::size_t i = 0; i < layers.size(); ++i) {
    LayerGroups& L = lg[i];
    // Arrays are sized even for a void layer, which keeps them zero and is_void true.
    L.total.assign(G, 0.0);
    L.absorption.assign(G, 0.0);
    L.transport.assign(G, 0.0);
    L.removal.assign(G, 0.0);
    L.transfer.assign(G * G, 0.0);
    L.fast.assign(G * K, 0.0);
    L.capture.assign(G * K, 0.0);
    L.energy.assign(G * K, 0.0);
    if (!layers[i].material) continue;
    L.is_void = false;
    const Material& m = *layers[i].material;
    Result<std::vector<NuclideFraction>> fractions = resolve_nuclide_mass_fractions(m);
    if (!fractions) return std::move(fractions).error();
    for (const NuclideFraction& f : *fractions) {
      Result<double> mass = nuclide_atomic_mass(f.nuclide);
      if (!mass) return std::move(mass).error();
      // Nuclides are shared across layers by name; members store indices, which stay valid because
      // nuclides is only appended to.
      auto found = std::find_if(nuclides.begin(), nuclides.end(),
                                [&](const ShieldNuclide& n) { return n.name == f.nuclide; });
      if (found == nuclides.end()) {
        std::optional<data::DiffusionNuclide> d = data::diffusion_nuclide(f.nuclide);
        if (!d) return unknown_nuclide(f.nuclide);
        ShieldNuclide n{f.nuclide, *d, group_transfer(d->awr, groups.bounds),
                        element_of_nuclide(f.nuclide) == "H", 1.0};
        // A source in the thermal group is neither rescaled nor narrowed.
        if (g_source < thermal) {
          Result<double> s = source_group_scale(f.nuclide, groups.bounds[g_source + 1], groups.bounds[g_source],
                                                *source_energy);
          if (!s) return std::move(s).error();
          n.source_group_scale = *s;
          narrow_transfer_row(n.transfer, d->awr, groups.bounds, g_source, *source_energy);
        }
        nuclides.push_back(std::move(n));
        found = nuclides.end() - 1;
      }
      // Atoms per barn cm: density × mass fraction × Avogadro / atomic mass, converted by
      // kBarnCm2.
      L.members.push_back({static_cast<std::size_t>(found - nuclides.begin()),
                           m.density * f.mass_fraction * kAvogadro / *mass * kBarnCm2});
    }
    // The dilute total of the layer gives each nuclide its background.
    std::vector<double> dilute_total(G, 0.0);
    for (const LayerMember& mb : L.members)
      for (std::size_t g = 0; g < G; ++g) dilute_total[g] += mb.atoms * nuclides[mb.nuclide].data.dilute.total[g];
    for (const LayerMember& mb : L.members) {
      const ShieldNuclide& n = nuclides[mb.nuclide];
      const double N = mb.atoms;
      for (std::size_t g = 0; g < G; ++g) {
        // Background per atom: the dilute total of the other members over this nuclide's atom
        // density, clamped at zero. Example: layer total 0.5 /cm, own 0.1 /cm at N = 0.02 gives
        // 0.4/0.02 = 20 b.
        const double s0 = N > 0.0 ? std::max(0.0, (dilute_total[g] - N * n.data.dilute.total[g]) / N) : 0.0;
        GroupValues v = shielded_values(n.data, groups.backgrounds, g, s0);
        const GroupValues dil = dilute_values(n.data, g);
        if (g == g_source) {
          const double s = n.source_group_scale;
          v = {v.total * s, v.elastic * s, v.absorption * s, v.inelastic * s};
        }
        L.total[g] += N * v.total;
        L.absorption[g] += N * v.absorption;
        // 2/(3A) is the mean lab cosine of elastic scattering isotropic in the centre of mass,
        // turning total into transport.
        L.transport[g] += N * (v.total - v.elastic * 2.0 / (3.0 * n.data.awr));
        // Only h ≥ g is filled because neutrons only lose energy; the in-group g → g term is taken
        // out of removal below.
        for (std::size_t h = g; h < G; ++h)
          L.transfer[g * G + h] +=
              N * (v.elastic * n.transfer.elastic[g * G + h] + v.inelastic * n.transfer.inelastic[g * G + h]);
        // Skips only this group's photon tally; the neutron constants above are already summed.
        if (n.data.photons == nullptr) continue;
        // Production by absorption (shielded as the absorption is) and by the rest of the reactions.
        const double reacting = dil.absorption + dil.inelastic;
        // The absorption share of photon-producing reactions comes from the dilute values; only
        // that share is scaled by the absorption's shielding, which also carries
        // source_group_scale.
        const double by_absorption = reacting > 0.0 ? dil.absorption / reacting : 0.0;
        const double shielding = dil.absorption > 0.0 ? v.absorption / dil.absorption : 1.0;
        std::span<const double> counts = n.data.photon_counts(g), energies = n.data.photon_energies(g);
        for (std::size_t k = 0; k < K; ++k) {
          L.fast[g * K + k] += N * (1.0 - by_absorption) * counts[k];
          L.capture[g * K + k] += N * by_absorption * shielding * counts[k];
          L.energy[g * K + k] += N * ((1.0 - by_absorption) + by_absorption * shielding) * energies[k];
        }
      }
    }
    // Slowing-down groups lose total minus in-group scattering; the thermal group loses by
    // absorption only.
    for (std::size_t g = 0; g < G; ++g)
      L.removal[g] = g == thermal ? L.absorption[g] : L.total[g] - L.transfer[g * G + g];
  }
  return out;
}

}  // namespace tessaro
