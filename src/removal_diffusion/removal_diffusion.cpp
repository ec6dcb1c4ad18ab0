/*
 * Estimates the dose at the outer surface of a layered sphere around a point neutron source in
 * three passes that fill shared per-cell tallies. Each source line's uncollided beam is attenuated
 * by removal cross sections, dropping first-collision neutrons into the group sources and its
 * photon production into cell-and-bin tallies. The groups are then solved by shell diffusion from
 * the fastest down, each feeding downscatter into slower groups' sources, so the group order
 * matters. Last, the photon tallies are carried to the surface bin by bin through a build-up shell
 * kernel.
 */
#include "removal_diffusion/removal_diffusion.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "data/diffusion_table.hpp"
#include "data/lookup.hpp"
#include "removal_diffusion/layer_groups.hpp"
#include "removal_diffusion/photon_shell.hpp"
#include "removal_diffusion/shell_diffusion.hpp"
#include "removal_diffusion/transfer.hpp"

namespace tessaro {

namespace {

constexpr double kPicoSievert = 1e-12;
constexpr double kVoidDiffusionCm = 1e6;  // a void layer passes the diffusing neutrons on unchanged
constexpr double kThermalKtEv = 0.0253;       // 293.6 K
// Midpoint counts for averaging dose coefficients: lethargy points per slowing-down group, linear
// points across the thermal group.
constexpr std::size_t kGroupDosePoints = 8;
constexpr std::size_t kThermalDosePoints = 32;

// Normalised (energy, weight) lines of the source, checked.
Result<std::vector<EnergyLine>> source_lines(const EnergySpec& spec) {
  // A monoenergetic source becomes one line of weight 1, so normalising leaves it unchanged.
  std::vector<EnergyLine> lines = spec.is_spectrum ? spec.lines : std::vector<EnergyLine>{{spec.energy_ev, 1.0}};
  double sum = 0.0;
  for (const EnergyLine& l : lines) sum += l.weight;
  // A spectrum needs at least one line and a positive weight sum; !(sum > 0) also rejects a NaN
  // sum.
  if (spec.is_spectrum && (lines.empty() || !(sum > 0.0))) return invalid_energy(0.0);
  for (EnergyLine& l : lines) {
    if (!(l.energy_ev > 0.0)) return invalid_energy(l.energy_ev);
    if (!(l.energy_ev >= kRemovalDiffusionMinEnergy && l.energy_ev <= kRemovalDiffusionMaxEnergy))
      return energy_out_of_range("removal-diffusion groups", l.energy_ev, kRemovalDiffusionMinEnergy,
                                 kRemovalDiffusionMaxEnergy);
    // Weights become fractions of the source: 3 and 1 give 0.75 and 0.25.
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
      // Midpoints of eight equal lethargy steps from the group's lower bound up; each coefficient
      // adds 1/8 of the average.
      const double e = bounds[g + 1] * std::exp(lu * (static_cast<double>(k) + 0.5) / kGroupDosePoints);
      Result<double> c = dose_coefficient(geometry, Particle::Neutron, e);
      if (!c) return std::move(c).error();
      h[g] += *c / kGroupDosePoints;
    }
  }
  double num = 0.0, den = 0.0;
  // The thermal average runs from the lowest allowed energy up to the thermal group's upper bound
  // bounds[n-1].
  const double lo = kRemovalDiffusionMinEnergy, hi = bounds[n - 1];
  for (std::size_t k = 0; k < kThermalDosePoints; ++k) {
    const double e = lo + (hi - lo) * (static_cast<double>(k) + 0.5) / kThermalDosePoints;
    Result<double> c = dose_coefficient(geometry, Particle::Neutron, e);
    if (!c) return std::move(c).error();
    // E exp(-E/kT) is the Maxwellian flux shape, used as the weight of the mean.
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
  // An empty shield is reported as a zero thickness.
  if (layers.empty()) return invalid_thickness(0.0);

  const data::DiffusionGroups groups = data::diffusion_groups();
  const std::size_t G = groups.n_groups(), K = groups.n_bins();

  // A single line narrows its group to the energies below it.
  std::optional<double> narrow;
  // A spectrum left with one line after checking is narrowed like a monoenergetic source.
  if (lines.size() == 1) narrow = lines[0].energy_ev;
  Result<ShieldGroups> shield = shield_groups(layers, groups, narrow);
  if (!shield) return std::move(shield).error();
  const std::vector<ShieldNuclide>& nuclides = shield->nuclides;
  const std::vector<LayerGroups>& lg = shield->layers;
  if (stop_requested(cancel, nuclides.size() * kLookupUnits)) return cancelled();

  const RadialMesh mesh = radial_mesh(layers);
  const std::size_t C = mesh.cells();
  // The beam is traced outward from edges[0] with zero optical depth, and the dose is taken at R;
  // mesh.layer maps each cell to its layer.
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
      for (const LayerMember& mb : lg[i].members) {
        const ShieldNuclide& n = nuclides[mb.nuclide];
        Result<double> removal = nuclide_removal_xs(n.name, e);
        if (!removal) return std::move(removal).error();
        const GroupValues v = dilute_values(n.data, g0);
        const double r_el = v.total > 0.0 ? v.elastic / v.total : 1.0;
        const double r_abs = v.total > 0.0 ? v.absorption / v.total : 0.0;
        const double r_inel = v.total > 0.0 ? v.inelastic / v.total : 0.0;
        // The removal cross section counts half the elastic scattering, total × (1 − r_el/2), so
        // dividing restores the total: removal 2 b with r_el = 0.8 gives 2/0.6 ≈ 3.33 b.
        const double total = *removal / (1.0 - 0.5 * r_el);
        // Hydrogen removes all of its elastic scattering from the beam and other nuclides half;
        // for those, when the three ratios sum to one, sigma equals the removal cross section.
        const double elastic = (n.hydrogen ? 1.0 : 0.5) * total * r_el;
        const double N = mb.atoms;
        b.sigma += N * (elastic + total * (r_abs + r_inel));
        b.absorbed += N * total * r_abs;
        elastic_destination(e, n.data.awr, groups.bounds, dest);
        inelastic_destination(e, n.data.awr, groups.bounds, part);
        // into[g] is the rate at which removed neutrons land in group g; absorbed ones are tallied
        // apart and land in no group.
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
      // A void cell has sigma 0: tau does not grow and it deposits nothing.
      const double next = tau + b.sigma * (mesh.edges[c + 1] - mesh.edges[c]);
      if (b.sigma > 0.0) {
        // Integrating the uncollided flux across the cell gives (e^-tau − e^-next)/sigma, the
        // removed fraction divided by sigma.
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
    // The line survives to R with probability exp(-tau), spread over 4πR²; kPicoSievert turns pSv
    // cm² per cm² into Sv.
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
      // Diffusion coefficient 1/(3 Σtr); a void gets a large fixed coefficient and no removal.
      d[c] = L.is_void ? kVoidDiffusionCm : 1.0 / (3.0 * L.transport[g]);
      sigma[c] = L.is_void ? 0.0 : L.removal[g];
    }
    // Group g's source is complete here because every faster group has already added its
    // downscatter; phi receives the cell fluxes.
    const double surface = solve_shell_diffusion(mesh, d, sigma, std::span<const double>(source).subspan(g * C, C),
                                                 phi, work);
    neutron_dose += surface * (*h_groups)[g] * kPicoSievert;
    for (std::size_t c = 0; c < C; ++c) {
      const LayerGroups& L = lg[mesh.layer[c]];
      const double n = phi[c] * mesh.volume[c];  // track length in the cell
      absorptions += n * L.absorption[g];
      // Downscatter reaches only slower groups h > g, read when their turn comes; in-group
      // scattering is already inside removal.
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
  // The build-up model is the one of the outermost layer that has a material, so outer voids are
  // skipped.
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
    // Each bin is carried at its production-weighted mean energy: summed energy over summed photon
    // count across all cells.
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
    // outside[c] is the photon optical depth from edge c to R, summed inward from the surface.
    for (std::size_t c = C; c-- > 0;)
      outside[c] = outside[c + 1] + mu[mesh.layer[c]] * (mesh.edges[c + 1] - mesh.edges[c]);
    for (std::size_t c = 0; c < C; ++c) {
      const double r = 0.5 * (mesh.edges[c] + mesh.edges[c + 1]);
      // Optical depth from the cell middle to R: the rest of its own cell plus every cell beyond
      // it.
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
