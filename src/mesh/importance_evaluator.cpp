#include "mesh/importance_evaluator.hpp"

#include <cmath>

#include "data/lookup.hpp"
#include "mesh/importance.hpp"
#include "mesh/shield_truncation.hpp"
#include "mesh/source_energy.hpp"
#include "point_kernel/calc.hpp"

namespace tessaro {

namespace {

bool positive(double x) { return x > 0.0; }

EnergyPath trace_energy(std::span<const Layer> layers, double energy_ev, const Source& source,
                        const Quantity& quantity) {
  EnergyPath path;
  path.energy_ev = energy_ev;
  path.first_error = layers.size();
  if (!positive(energy_ev)) return path;  // refused before any layer is looked at
  path.mu.reserve(layers.size());
  path.tau_prefix.reserve(layers.size() + 1);
  double tau = 0.0;
  path.tau_prefix.push_back(tau);
  for (std::size_t i = 0; i < layers.size(); ++i) {
    Result<double> mu = layer_coefficient(layers[i], energy_ev, source.particle);
    if (!mu) {
      path.first_error = i;
      path.error = std::move(mu).error();
      break;
    }
    path.mu.push_back(*mu);
    tau += *mu * layers[i].thickness;
    path.tau_prefix.push_back(tau);
  }
  if (quantity.kind == QuantityKind::Dose)
    path.dose_coefficient.emplace(dose_coefficient(quantity.geometry, source.particle, energy_ev));
  return path;
}

// The same rule as the spectrum calculations: a list that is empty or whose weights do not sum to a
// positive finite number is an invalid energy of 0; otherwise each weight divided by the sum.
void normalise_weights(std::span<const EnergyLine> lines, ImportanceEvaluator& ev) {
  if (lines.empty()) {
    ev.weights_error = invalid_energy(0.0);
    return;
  }
  double total = 0.0;
  for (const EnergyLine& line : lines) total += line.weight;
  if (!positive(total) || !std::isfinite(total)) {
    ev.weights_error = invalid_energy(0.0);
    return;
  }
  ev.weights.reserve(lines.size());
  for (const EnergyLine& line : lines) ev.weights.push_back(line.weight / total);
}

// Uncollided flux without build-up at the surface of the kept layers, as compute_flux forms it.
Result<double> path_flux(const ImportanceEvaluator& ev, const EnergyPath& path, const Truncation& cut) {
  if (!positive(path.energy_ev)) return invalid_energy(path.energy_ev);
  if (path.first_error < cut.kept()) return *path.error;
  double tau = path.tau_prefix[cut.whole_layers];
  double radius = ev.radius_prefix[cut.whole_layers];
  if (cut.has_partial) {
    radius += cut.partial_thickness;
    tau += path.mu[cut.whole_layers] * cut.partial_thickness;
  }
  const double transmission = std::exp(-tau);
  const double buildup = evaluate_buildup(BuildupModel::none(), tau);
  return transmission * (1.0 / (kFourPi * radius * radius)) * buildup;
}

// Dose per source particle from the flux, as compute_dose forms it.
Result<double> path_dose(const EnergyPath& path, double flux) {
  const Result<double>& h = *path.dose_coefficient;
  if (!h) return h.error();
  return *h * flux * kPicoSievert;
}

Result<double> point_kernel_value(const ImportanceEvaluator& ev, const Truncation& cut) {
  const bool dose = ev.quantity.kind == QuantityKind::Dose;
  if (!ev.source.energy.is_spectrum) {
    Result<double> flux = path_flux(ev, ev.paths.front(), cut);
    if (!flux || !dose) return flux;
    return path_dose(ev.paths.front(), *flux);
  }
  if (ev.weights_error) return *ev.weights_error;
  double flux_sum = 0.0;
  double dose_sum = 0.0;
  for (std::size_t k = 0; k < ev.paths.size(); ++k) {
    Result<double> flux = path_flux(ev, ev.paths[k], cut);
    if (!flux) return flux;
    const double w = ev.weights[k];
    if (dose) {
      Result<double> d = path_dose(ev.paths[k], *flux);
      if (!d) return d;
      dose_sum += w * *d;
    }
    flux_sum += w * *flux;
  }
  return dose ? dose_sum : flux_sum;
}

}  // namespace

ImportanceEvaluator prepare_importance(std::span<const Layer> layers, const Source& source,
                                       const Quantity& quantity) {
  ImportanceEvaluator ev;
  ev.layers = layers;
  ev.source = source;
  ev.quantity = quantity;
  if (quantity.kind == QuantityKind::SecondaryPhotonDose) {
    ev.secondary = prepare_secondary_photon(layers, max_source_energy(source.energy), quantity.geometry);
    return ev;
  }
  ev.radius_prefix.reserve(layers.size() + 1);
  double radius = 0.0;
  ev.radius_prefix.push_back(radius);
  for (const Layer& layer : layers) {
    radius += layer.thickness;
    ev.radius_prefix.push_back(radius);
  }
  if (!source.energy.is_spectrum) {
    ev.paths.push_back(trace_energy(layers, source.energy.energy_ev, source, quantity));
    return ev;
  }
  normalise_weights(source.energy.lines, ev);
  if (ev.weights_error) return ev;
  ev.paths.reserve(source.energy.lines.size());
  for (const EnergyLine& line : source.energy.lines)
    ev.paths.push_back(trace_energy(layers, line.energy_ev, source, quantity));
  return ev;
}

Result<double> evaluate_importance(ImportanceEvaluator& ev, double r_cm) {
  if (!(r_cm > 0.0)) return 1.0;
  const Truncation cut = truncate_shield(ev.layers, r_cm);
  if (cut.kept() == 0) return 1.0;
  Result<double> q = ev.quantity.kind == QuantityKind::SecondaryPhotonDose ? secondary_photon_dose(*ev.secondary, cut)
                                                                            : point_kernel_value(ev, cut);
  if (!q) return q;
  return remove_spreading(*q, r_cm);
}

}  // namespace tessaro
