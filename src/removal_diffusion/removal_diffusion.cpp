#include "removal_diffusion/removal_diffusion.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "composition/material.hpp"
#include "data/diffusion_table.hpp"
#include "data/lookup.hpp"
#include "nuclide_data/nuclide_data.hpp"
#include "removal_diffusion/photon_shell.hpp"
#include "removal_diffusion/shell_diffusion.hpp"
#include "removal_diffusion/transfer.hpp"

namespace tessaro {

namespace {

constexpr double kBarn = 1e-24;
constexpr double kPicoSievert = 1e-12;
constexpr double kVoidDiffusionCm = 1e6;  // a void layer passes the diffusing neutrons on unchanged
constexpr double kShieldingScaleBarn = 10.0;  // the self-shielded sets are interpolated in s0 / (s0 + 10 b)
constexpr double kThermalKtEv = 0.0253;       // 293.6 K
constexpr std::size_t kGroupDosePoints = 8;
constexpr std::size_t kThermalDosePoints = 32;
constexpr std::size_t kSourceGroupPoints = 8;

// One nuclide of the problem: its record and its slowing-down fractions.
struct Nuclide {
  std::string name;
  data::DiffusionNuclide data;
  GroupTransfer transfer;
  bool hydrogen = false;
  double source_group_scale = 1.0;  // see scale_source_group
};

// A nuclide of a layer: which one and its atoms per barn cm.
struct Member {
  std::size_t nuclide = 0;
  double atoms = 0.0;
};

// Macroscopic group constants of a layer (1/cm), and its photon production per unit flux by bin.
struct LayerGroups {
  bool is_void = true;
  std::vector<Member> members;
  std::vector<double> total, absorption, transport, removal;  // [group]
  std::vector<double> transfer;                               // [from * groups + to]
  std::vector<double> fast, capture, energy;                  // [group * bins + bin]; energy in eV/cm
};

std::size_t group_of(std::span<const double> bounds, double e) {
  const std::size_t n = bounds.size() - 1;
  for (std::size_t g = 0; g + 1 < n; ++g)
    if (e > bounds[g + 1]) return g;
  return n - 1;
}

// The four group arrays of a nuclide, self-shielded by the background s0 (barns per atom) of group g.
struct GroupValues {
  double total, elastic, absorption, inelastic;
};
GroupValues dilute_values(const data::DiffusionNuclide& d, std::size_t g) {
  return {d.dilute.total[g], d.dilute.elastic[g], d.dilute.absorption[g], d.dilute.inelastic[g]};
}
GroupValues shielded_values(const data::DiffusionNuclide& d, std::span<const double> backgrounds, std::size_t g,
                            double s0) {
  GroupValues dil = dilute_values(d, g);
  if (d.n_shielded == 0 || g + 1 == d.n_groups) return dil;
  const double x = s0 / (s0 + kShieldingScaleBarn);
  auto at = [&](std::size_t i) {
    if (i == backgrounds.size()) return std::pair{1.0, dil};
    const data::GroupSet s = d.shielded_set(i);
    return std::pair{backgrounds[i] / (backgrounds[i] + kShieldingScaleBarn),
                     GroupValues{s.total[g], s.elastic[g], s.absorption[g], s.inelastic[g]}};
  };
  for (std::size_t i = 0; i < backgrounds.size(); ++i) {
    auto [x0, v0] = at(i);
    auto [x1, v1] = at(i + 1);
    if (x <= x1 || i + 1 == backgrounds.size()) {
      const double f = std::clamp((x - x0) / (x1 - x0), 0.0, 1.0);
      return {v0.total + f * (v1.total - v0.total), v0.elastic + f * (v1.elastic - v0.elastic),
              v0.absorption + f * (v1.absorption - v0.absorption), v0.inelastic + f * (v1.inelastic - v0.inelastic)};
    }
  }
  return dil;
}

// The group holding a monoenergetic source has neutrons below the source energy only: its cross
// sections are scaled by the removal cross section averaged over [lower bound, E] against its average
// over the whole group (both evenly in lethargy), and its slowing-down fractions are those of
// neutrons in [lower bound, E] (narrow_transfer_row).
Result<double> source_group_scale(std::string_view nuclide, double lo, double hi, double e) {
  double below = 0.0, whole = 0.0;
  for (std::size_t k = 0; k < kSourceGroupPoints; ++k) {
    const double u = (static_cast<double>(k) + 0.5) / kSourceGroupPoints;
    Result<double> a = nuclide_removal_xs(nuclide, lo * std::pow(e / lo, u));
    if (!a) return std::move(a).error();
    Result<double> b = nuclide_removal_xs(nuclide, lo * std::pow(hi / lo, u));
    if (!b) return std::move(b).error();
    below += *a;
    whole += *b;
  }
  return whole > 0.0 ? below / whole : 1.0;
}

// Normalised (energy, weight) lines of the source, checked.
Result<std::vector<EnergyLine>> source_lines(const EnergySpec& spec) {
  std::vector<EnergyLine> lines = spec.is_spectrum ? spec.lines : std::vector<EnergyLine>{{spec.energy_ev, 1.0}};
  double sum = 0.0;
  for (const EnergyLine& l : lines) sum += l.weight;
  if (spec.is_spectrum && (lines.empty() || !(sum > 0.0))) return invalid_energy(0.0);
  for (EnergyLine& l : lines) {
    if (!(l.energy_ev > 0.0)) return invalid_energy(l.energy_ev);
    if (!(l.energy_ev >= kRemovalDiffusionMinEnergy && l.energy_ev <= kRemovalDiffusionMaxEnergy))
      return energy_out_of_range("removal-diffusion groups", l.energy_ev, kRemovalDiffusionMinEnergy,
                                 kRemovalDiffusionMaxEnergy);
    l.weight /= sum;
  }
  return lines;
}

// Group-averaged neutron dose coefficients (pSv cm^2): evenly in lethargy over each slowing-down
// group, over the Maxwellian flux in the thermal group.
Result<std::vector<double>> group_dose_coefficients(std::span<const double> bounds, std::string_view geometry) {
  const std::size_t n = bounds.size() - 1;
  std::vector<double> h(n, 0.0);
  for (std::size_t g = 0; g + 1 < n; ++g) {
    const double lu = std::log(bounds[g] / bounds[g + 1]);
    for (std::size_t k = 0; k < kGroupDosePoints; ++k) {
      Result<double> c = dose_coefficient(
          geometry, Particle::Neutron, bounds[g + 1] * std::exp(lu * (static_cast<double>(k) + 0.5) / kGroupDosePoints));
      if (!c) return std::move(c).error();
      h[g] += *c / kGroupDosePoints;
    }
  }
  double num = 0.0, den = 0.0;
  const double lo = kRemovalDiffusionMinEnergy, hi = bounds[n - 1];
  for (std::size_t k = 0; k < kThermalDosePoints; ++k) {
    const double e = lo + (hi - lo) * (static_cast<double>(k) + 0.5) / kThermalDosePoints;
    Result<double> c = dose_coefficient(geometry, Particle::Neutron, e);
    if (!c) return std::move(c).error();
    const double w = e * std::exp(-e / kThermalKtEv);
    num += w * *c;
    den += w;
  }
  h[n - 1] = num / den;
  return h;
}

}  // namespace

Result<RemovalDiffusionResult> compute_removal_diffusion(std::span<const Layer> layers, const EnergySpec& energy,
                                                         std::string_view geometry,
                                                         std::span<const std::optional<BuildupModel>> photon_buildup,
                                                         Cancel& cancel) {
  Result<std::vector<EnergyLine>> lines_or = source_lines(energy);
  if (!lines_or) return std::move(lines_or).error();
  const std::vector<EnergyLine>& lines = *lines_or;
  if (layers.empty()) return invalid_thickness(0.0);

  const data::DiffusionGroups groups = data::diffusion_groups();
  const std::size_t G = groups.n_groups(), K = groups.n_bins();
  const std::size_t thermal = G - 1;
  // A single line scales its group's constants (source_group_scale).
  const std::size_t g_source = lines.size() == 1 ? group_of(groups.bounds, lines[0].energy_ev) : G;

  // The nuclides and the layers' group constants.
  std::vector<Nuclide> nuclides;
  std::vector<LayerGroups> lg(layers.size());
  for (std::size_t i = 0; i < layers.size(); ++i) {
    LayerGroups& L = lg[i];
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
      auto found = std::find_if(nuclides.begin(), nuclides.end(), [&](const Nuclide& n) { return n.name == f.nuclide; });
      if (found == nuclides.end()) {
        std::optional<data::DiffusionNuclide> d = data::diffusion_nuclide(f.nuclide);
        if (!d) return unknown_nuclide(f.nuclide);
        Nuclide n{f.nuclide, *d, group_transfer(d->awr, groups.bounds), element_of_nuclide(f.nuclide) == "H", 1.0};
        if (g_source < thermal) {
          Result<double> s = source_group_scale(f.nuclide, groups.bounds[g_source + 1], groups.bounds[g_source],
                                                lines[0].energy_ev);
          if (!s) return std::move(s).error();
          n.source_group_scale = *s;
          narrow_transfer_row(n.transfer, d->awr, groups.bounds, g_source, lines[0].energy_ev);
        }
        nuclides.push_back(std::move(n));
        found = nuclides.end() - 1;
      }
      L.members.push_back({static_cast<std::size_t>(found - nuclides.begin()),
                           m.density * f.mass_fraction * kAvogadro / *mass * kBarn});
    }
    // The dilute total of the layer gives each nuclide its background.
    std::vector<double> dilute_total(G, 0.0);
    for (const Member& mb : L.members)
      for (std::size_t g = 0; g < G; ++g) dilute_total[g] += mb.atoms * nuclides[mb.nuclide].data.dilute.total[g];
    for (const Member& mb : L.members) {
      const Nuclide& n = nuclides[mb.nuclide];
      const double N = mb.atoms;
      for (std::size_t g = 0; g < G; ++g) {
        const double s0 = N > 0.0 ? std::max(0.0, (dilute_total[g] - N * n.data.dilute.total[g]) / N) : 0.0;
        GroupValues v = shielded_values(n.data, groups.backgrounds, g, s0);
        const GroupValues dil = dilute_values(n.data, g);
        if (g == g_source) {
          const double s = n.source_group_scale;
          v = {v.total * s, v.elastic * s, v.absorption * s, v.inelastic * s};
        }
        L.total[g] += N * v.total;
        L.absorption[g] += N * v.absorption;
        L.transport[g] += N * (v.total - v.elastic * 2.0 / (3.0 * n.data.awr));
        for (std::size_t h = g; h < G; ++h)
          L.transfer[g * G + h] +=
              N * (v.elastic * n.transfer.elastic[g * G + h] + v.inelastic * n.transfer.inelastic[g * G + h]);
        if (n.data.photons == nullptr) continue;
        // Production by absorption (shielded as the absorption is) and by the rest of the reactions.
        const double reacting = dil.absorption + dil.inelastic;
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
    for (std::size_t g = 0; g < G; ++g) L.removal[g] = g == thermal ? L.absorption[g] : L.total[g] - L.transfer[g * G + g];
  }
  if (stop_requested(cancel, nuclides.size() * kLookupUnits)) return cancelled();

  const RadialMesh mesh = radial_mesh(layers);
  const std::size_t C = mesh.cells();
  const double R = mesh.edges.back();
  std::vector<double> source(G * C, 0.0);   // neutrons put into [group][cell]
  std::vector<double> fast(C * K, 0.0), capture(C * K, 0.0), photon_energy(C * K, 0.0);
  double absorptions = 0.0, neutron_dose = 0.0;

  // 1. The uncollided beam of each line, and what it removes where.
  std::vector<double> dest(G), part(G);
  for (const EnergyLine& line : lines) {
    const double e = line.energy_ev;
    const std::size_t g0 = group_of(groups.bounds, e);
    struct BeamLayer {
      double sigma = 0.0, absorbed = 0.0;
      std::vector<double> into, fast, capture, energy;
    };
    std::vector<BeamLayer> beam(layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) {
      BeamLayer& b = beam[i];
      b.into.assign(G, 0.0);
      b.fast.assign(K, 0.0);
      b.capture.assign(K, 0.0);
      b.energy.assign(K, 0.0);
      for (const Member& mb : lg[i].members) {
        const Nuclide& n = nuclides[mb.nuclide];
        Result<double> removal = nuclide_removal_xs(n.name, e);
        if (!removal) return std::move(removal).error();
        const GroupValues v = dilute_values(n.data, g0);
        const double r_el = v.total > 0.0 ? v.elastic / v.total : 1.0;
        const double r_abs = v.total > 0.0 ? v.absorption / v.total : 0.0;
        const double r_inel = v.total > 0.0 ? v.inelastic / v.total : 0.0;
        const double total = *removal / (1.0 - 0.5 * r_el);
        const double elastic = (n.hydrogen ? 1.0 : 0.5) * total * r_el;
        const double N = mb.atoms;
        b.sigma += N * (elastic + total * (r_abs + r_inel));
        b.absorbed += N * total * r_abs;
        elastic_destination(e, n.data.awr, groups.bounds, dest);
        inelastic_destination(e, n.data.awr, groups.bounds, part);
        for (std::size_t g = 0; g < G; ++g) b.into[g] += N * (elastic * dest[g] + total * r_inel * part[g]);
      }
      for (std::size_t k = 0; k < K; ++k) {  // the beam's photons: production at the source group
        b.fast[k] = lg[i].fast[g0 * K + k];
        b.capture[k] = lg[i].capture[g0 * K + k];
        b.energy[k] = lg[i].energy[g0 * K + k];
      }
    }
    double tau = 0.0;
    for (std::size_t c = 0; c < C; ++c) {
      const BeamLayer& b = beam[mesh.layer[c]];
      const double next = tau + b.sigma * (mesh.edges[c + 1] - mesh.edges[c]);
      if (b.sigma > 0.0) {
        const double removed = line.weight * (std::exp(-tau) - std::exp(-next));
        const double track = removed / b.sigma;  // the beam's path length in the cell, per source neutron
        for (std::size_t g = 0; g < G; ++g) source[g * C + c] += track * b.into[g];
        absorptions += track * b.absorbed;
        for (std::size_t k = 0; k < K; ++k) {
          fast[c * K + k] += track * b.fast[k];
          capture[c * K + k] += track * b.capture[k];
          photon_energy[c * K + k] += track * b.energy[k];
        }
      }
      tau = next;
    }
    Result<double> h = dose_coefficient(geometry, Particle::Neutron, e);
    if (!h) return std::move(h).error();
    neutron_dose += line.weight * std::exp(-tau) / (4.0 * std::numbers::pi * R * R) * *h * kPicoSievert;
  }

  // 2. The groups, from the fastest down.
  Result<std::vector<double>> h_groups = group_dose_coefficients(groups.bounds, geometry);
  if (!h_groups) return std::move(h_groups).error();
  std::vector<double> d(C), sigma(C), phi(C), work;
  for (std::size_t g = 0; g < G; ++g) {
    if (stop_requested(cancel, C * (G + K))) return cancelled();
    for (std::size_t c = 0; c < C; ++c) {
      const LayerGroups& L = lg[mesh.layer[c]];
      d[c] = L.is_void ? kVoidDiffusionCm : 1.0 / (3.0 * L.transport[g]);
      sigma[c] = L.is_void ? 0.0 : L.removal[g];
    }
    const double surface = solve_shell_diffusion(mesh, d, sigma, std::span<const double>(source).subspan(g * C, C),
                                                 phi, work);
    neutron_dose += surface * (*h_groups)[g] * kPicoSievert;
    for (std::size_t c = 0; c < C; ++c) {
      const LayerGroups& L = lg[mesh.layer[c]];
      const double n = phi[c] * mesh.volume[c];  // track length in the cell
      absorptions += n * L.absorption[g];
      for (std::size_t h = g + 1; h < G; ++h) source[h * C + c] += n * L.transfer[g * G + h];
      for (std::size_t k = 0; k < K; ++k) {
        fast[c * K + k] += n * L.fast[g * K + k];
        capture[c * K + k] += n * L.capture[g * K + k];
        photon_energy[c * K + k] += n * L.energy[g * K + k];
      }
    }
  }

  // 3. The photons, bin by bin at the bin's mean energy, from the middle of each cell.
  std::optional<BuildupModel> model;
  if (!photon_buildup.empty()) {
    for (std::size_t i = layers.size(); i-- > 0;)
      if (layers[i].material) {
        model = photon_buildup[i];
        break;
      }
  }
  double fast_dose = 0.0, capture_dose = 0.0;
  std::vector<double> mu(layers.size()), outside(C + 1);
  for (std::size_t k = 0; k < K; ++k) {
    double count = 0.0, joules = 0.0;
    for (std::size_t c = 0; c < C; ++c) {
      count += fast[c * K + k] + capture[c * K + k];
      joules += photon_energy[c * K + k];
    }
    if (!(count > 0.0)) continue;
    const double e = joules / count;
    for (std::size_t i = 0; i < layers.size(); ++i) {
      Result<double> m = layer_coefficient(layers[i], e, Particle::Photon);
      if (!m) return std::move(m).error();
      mu[i] = *m;
    }
    Result<double> h = dose_coefficient(geometry, Particle::Photon, e);
    if (!h) return std::move(h).error();
    Result<ShellKernel> kernel = ShellKernel::make(model, e);
    if (!kernel) return std::move(kernel).error();
    outside[C] = 0.0;
    for (std::size_t c = C; c-- > 0;) outside[c] = outside[c + 1] + mu[mesh.layer[c]] * (mesh.edges[c + 1] - mesh.edges[c]);
    for (std::size_t c = 0; c < C; ++c) {
      const double r = 0.5 * (mesh.edges[c] + mesh.edges[c + 1]);
      const double tau = mu[mesh.layer[c]] * (mesh.edges[c + 1] - r) + outside[c + 1];
      const double per_photon = kernel->flux(r, R, tau) * *h * kPicoSievert;
      fast_dose += fast[c * K + k] * per_photon;
      capture_dose += capture[c * K + k] * per_photon;
    }
  }

  RemovalDiffusionResult out;
  out.neutron_dose = neutron_dose;
  out.fast_photon_dose = fast_dose;
  out.capture_photon_dose = capture_dose;
  out.secondary_photon_dose = fast_dose + capture_dose;
  out.total_dose = neutron_dose + out.secondary_photon_dose;
  out.absorptions = absorptions;
  out.total_distance_cm = R;
  return out;
}

}  // namespace tessaro
