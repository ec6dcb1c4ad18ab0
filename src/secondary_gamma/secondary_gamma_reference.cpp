/*
 * Computes the coupled dose in one plain pass over the shield. The neutron dose comes from
 * compute_flux at the outer surface times the neutron dose coefficient. Then, for each layer, the
 * neutron flux is taken at the layer's midpoint radius, with build-up at the midpoint optical
 * depth. Each nuclide's lines and continuum bins there become photon sources, attenuated through
 * the rest of their own layer and every outer layer and spread over the distance to the outer
 * surface. Any failed lookup ends the calculation, except a photon energy outside the dose table,
 * which drops that term, and a continuum coefficient that cannot be evaluated, which counts as
 * zero.
 */
#include "secondary_gamma/secondary_gamma_reference.hpp"

#include <cmath>
#include <utility>

#include "data/lookup.hpp"
#include "nuclide_data/nuclide_data.hpp"
#include "point_kernel/calc.hpp"
#include "positive_finite.hpp"

namespace tessaro {

namespace {

// A continuum bin treats a coefficient that cannot be evaluated as no attenuation by that layer.
double coefficient_or_zero(const Layer& layer, double energy_ev) {
  // Discrete lines return the error of a failed photon coefficient; a continuum bin goes through
  // this helper instead and keeps going.
  Result<double> mu = layer_coefficient(layer, energy_ev, Particle::Photon);
  return mu ? *mu : 0.0;
}

}  // namespace

Result<SecondaryGammaResult> compute_secondary_gamma_reference(std::span<const Layer> layers, double energy_ev,
                                                               std::string_view geometry,
                                                               const BuildupModel& model,
                                                               std::vector<SecondaryGammaTerm>* terms) {
  // Refuses a zero, negative, infinite or NaN energy before any lookup is made.
  if (!positive_finite(energy_ev)) return invalid_energy(energy_ev);

  // Starting at -0.0 makes the first addition return the first thickness exactly, because -0.0 + x
  // is x for every x; an empty shield gives -0.0.
  double outer_radius = -0.0;
  for (const Layer& layer : layers) outer_radius += layer.thickness;

  // Direct neutrons at the outer surface.
  Cancel uninterrupted;
  // A local Cancel that nothing else holds, so this flux runs to the end.
  Result<CalcResult> direct = compute_flux(layers, energy_ev, Particle::Neutron, model, uninterrupted);
  if (!direct) return std::move(direct).error();
  Result<double> h_neutron = dose_coefficient(geometry, Particle::Neutron, energy_ev);
  if (!h_neutron) return std::move(h_neutron).error();
  const double neutron_dose = direct->flux * *h_neutron * kPicoSievert;

  // Neutron optical depth and radius at each inner boundary.
  const std::size_t n_layers = layers.size();
  // depth[i] and inner[i] are the neutron optical depth and radius at the inner face of layer i,
  // with depth[0] = inner[0] = 0. Example: 10 cm at mu 0.1/cm then 5 cm at mu 0.2/cm gives depth
  // {0, 1, 2} and inner {0, 10, 15}.
  std::vector<double> depth(n_layers + 1, 0.0);
  std::vector<double> inner(n_layers + 1, 0.0);
  for (std::size_t i = 0; i < n_layers; ++i) {
    Result<double> mu = layer_coefficient(layers[i], energy_ev, Particle::Neutron);
    if (!mu) return std::move(mu).error();
    depth[i + 1] = depth[i] + *mu * layers[i].thickness;
    inner[i + 1] = inner[i] + layers[i].thickness;
  }

  double photon_dose = 0.0;
  for (std::size_t i = 0; i < n_layers; ++i) {
    const Layer& layer = layers[i];
    // A layer without a material produces no photons, but its thickness still counts in depth,
    // inner and outer_radius.
    if (!layer.material) continue;
    const double t = layer.thickness;

    Result<std::vector<NuclideFraction>> fractions = resolve_nuclide_mass_fractions(*layer.material);
    if (!fractions) return std::move(fractions).error();
    const double density = layer.material->density;

    Result<double> mu_neutron = layer_coefficient(layer, energy_ev, Particle::Neutron);
    if (!mu_neutron) return std::move(mu_neutron).error();
    // Whole layer lumped at its midpoint. Second layer of the example: tau_mid = 1 + 0.5 * 0.2 * 5
    // = 1.5 and r_mid = 10 + 2.5 = 12.5.
    const double tau_mid = depth[i] + 0.5 * *mu_neutron * t;
    const Result<double> buildup = buildup_factor_at(model, energy_ev, tau_mid);
    if (!buildup) return buildup.error();
    const double buildup_mid = *buildup;
    const double r_mid = inner[i] + 0.5 * t;
    const double flux_mid = std::exp(-tau_mid) * (1.0 / (kFourPi * r_mid * r_mid)) * buildup_mid;
    // Spread from the midpoint to the outer surface; in the example the distance is 15 - 12.5 =
    // 2.5 cm.
    const double spreading = 1.0 / (kFourPi * (outer_radius - r_mid) * (outer_radius - r_mid));

    for (const NuclideFraction& fraction : *fractions) {
      Result<double> mass = nuclide_atomic_mass(fraction.nuclide);
      if (!mass) return std::move(mass).error();
      // Atoms per cm^3 from the nuclide's share of the mass density: density * mass fraction *
      // Avogadro / atomic mass.
      const double atoms = density * fraction.mass_fraction * kAvogadro / *mass;

      for (const GammaLine& line : secondary_gamma_lines(fraction.nuclide, energy_ev)) {
        // Cross-section times atoms gives the macroscopic rate. Multiplied by the midpoint flux
        // and the shell volume 4*pi*r_mid^2*t, this gives the photons made in the layer. The
        // 4*pi*r^2 here and the 1/(4*pi*r^2) in flux_mid cancel algebraically, but both are kept
        // in this order.
        const double produced = line.xs_barn * atoms * kBarnCm2 * flux_mid * 4.0 * kPi * r_mid * r_mid * t;
        Result<double> mu_own = layer_coefficient(layer, line.energy_ev, Particle::Photon);
        if (!mu_own) return std::move(mu_own).error();
        // A photon crosses half of its own layer and then the full thickness of every outer layer.
        double tau = 0.5 * *mu_own * t;
        for (std::size_t j = i + 1; j < n_layers; ++j) {
          Result<double> mu = layer_coefficient(layers[j], line.energy_ev, Particle::Photon);
          if (!mu) return std::move(mu).error();
          tau += *mu * layers[j].thickness;
        }
        Result<double> h = dose_coefficient(geometry, Particle::Photon, line.energy_ev);
        if (!h) continue;  // outside the photon dose table: the line adds nothing
        const double term = produced * spreading * std::exp(-tau) * *h * kPicoSievert;
        photon_dose += term;
        if (terms) terms->push_back(SecondaryGammaTerm{i, fraction.nuclide, false, line.energy_ev, term});
      }

      for (const ContinuumComponent& component : secondary_gamma_continuum(fraction.nuclide, energy_ev)) {
        const std::vector<double>& e = component.energy_ev;
        const std::vector<double>& p = component.density;
        // A component with fewer than two points has no bin.
        if (e.size() < 2) continue;
        const double produced = component.xs_barn * atoms * kBarnCm2 * flux_mid * 4.0 * kPi * r_mid * r_mid * t;
        for (std::size_t k = 1; k < e.size(); ++k) {
          const double width = e[k] - e[k - 1];
          const double mid = (e[k - 1] + e[k]) * 0.5;
          // Repeated or descending energy points give a zero or negative width and are skipped, as
          // is a bin whose midpoint is not above zero.
          if (width <= 0.0 || mid <= 0.0) continue;
          double tau = 0.5 * coefficient_or_zero(layer, mid) * t;
          for (std::size_t j = i + 1; j < n_layers; ++j) tau += coefficient_or_zero(layers[j], mid) * layers[j].thickness;
          Result<double> h = dose_coefficient(geometry, Particle::Photon, mid);
          if (!h) continue;
          // Trapezoid rule: the bin's width times the mean of the densities at its two ends
          // weights the component's production.
          const double term = std::exp(-tau) * width * (p[k - 1] + p[k]) * 0.5 * produced * spreading * *h * kPicoSievert;
          photon_dose += term;
          if (terms) terms->push_back(SecondaryGammaTerm{i, fraction.nuclide, true, mid, term});
        }
      }
    }
  }

  // The distance reported is the outer radius, the sum of all thicknesses.
  return secondary_gamma_result(neutron_dose, photon_dose, outer_radius);
}

}  // namespace tessaro
