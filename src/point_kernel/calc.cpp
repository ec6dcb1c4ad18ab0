#include "point_kernel/calc.hpp"

#include <cmath>
#include <vector>

#include "data/lookup.hpp"

namespace tessaro {

namespace {

// Energies and strengths must be greater than zero; NaN fails the test too.
bool positive(double x) { return x > 0.0; }

// Optical thickness and outer radius of the shield at one energy, both summed in layer order.
struct Path {
  double tau = 0.0;
  double radius = 0.0;
};

Result<Path> trace(std::span<const Layer> layers, double energy_ev, Particle particle) {
  Path p;
  for (const Layer& layer : layers) {
    Result<double> mu = layer_coefficient(layer, energy_ev, particle);
    if (!mu) return std::move(mu).error();
    p.radius += layer.thickness;
    p.tau += *mu * layer.thickness;
  }
  return p;
}

// The weights divided by their sum, as a new list. An empty spectrum, or weights whose sum is not a
// positive finite number, is an invalid energy of 0: with an infinite sum every normalised weight
// would be 0 or NaN and the weighted result silently meaningless.
Result<std::vector<double>> normalised_weights(std::span<const EnergyLine> lines) {
  if (lines.empty()) return invalid_energy(0.0);
  double total = 0.0;
  for (const EnergyLine& line : lines) total += line.weight;
  if (!positive(total) || !std::isfinite(total)) return invalid_energy(0.0);
  std::vector<double> weights;
  weights.reserve(lines.size());
  for (const EnergyLine& line : lines) weights.push_back(line.weight / total);
  return weights;
}

// Weighted average over the lines of a spectrum, with or without dose.
Result<CalcResult> spectrum_average(std::span<const Layer> layers, std::span<const EnergyLine> lines,
                                    Particle particle, const BuildupModel& model, const std::string_view* geometry) {
  Result<std::vector<double>> weights = normalised_weights(lines);
  if (!weights) return std::move(weights).error();
  CalcResult sum;
  double dose = 0.0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    Result<CalcResult> r = compute_flux(layers, lines[k].energy_ev, particle, model);
    if (!r) return std::move(r).error();
    const double w = (*weights)[k];
    if (geometry) {
      Result<double> h = dose_coefficient(*geometry, particle, lines[k].energy_ev);
      if (!h) return std::move(h).error();
      dose += w * (*h * r->flux * kPicoSievert);
    }
    sum.flux += w * r->flux;
    sum.optical_thickness += w * r->optical_thickness;
    sum.transmission_fraction += w * r->transmission_fraction;
    sum.buildup_factor += w * r->buildup_factor;
    sum.total_distance_cm = r->total_distance_cm;
  }
  if (geometry) sum.dose = dose;
  sum.source_strength = 1.0;
  return sum;
}

}  // namespace

Result<double> compute_transmission(std::span<const Layer> layers, const EnergySpec& spec, Particle particle) {
  if (!spec.is_spectrum) {
    if (!positive(spec.energy_ev)) return invalid_energy(spec.energy_ev);
    Result<Path> p = trace(layers, spec.energy_ev, particle);
    if (!p) return std::move(p).error();
    return std::exp(-p->tau);
  }
  Result<std::vector<double>> weights = normalised_weights(spec.lines);
  if (!weights) return std::move(weights).error();
  double sum = 0.0;
  for (std::size_t k = 0; k < spec.lines.size(); ++k) {
    const double e = spec.lines[k].energy_ev;
    if (!positive(e)) return invalid_energy(e);
    Result<Path> p = trace(layers, e, particle);
    if (!p) return std::move(p).error();
    sum += (*weights)[k] * std::exp(-p->tau);
  }
  return sum;
}

Result<CalcResult> compute_flux(std::span<const Layer> layers, double energy_ev, Particle particle,
                                const BuildupModel& model) {
  if (!positive(energy_ev)) return invalid_energy(energy_ev);
  Result<Path> p = trace(layers, energy_ev, particle);
  if (!p) return std::move(p).error();
  const double r = p->radius;
  CalcResult out;
  out.optical_thickness = p->tau;
  out.transmission_fraction = std::exp(-p->tau);
  out.buildup_factor = evaluate_buildup(model, p->tau);
  out.flux = out.transmission_fraction * (1.0 / (kFourPi * r * r)) * out.buildup_factor;
  out.total_distance_cm = r;
  out.source_strength = 1.0;
  return out;
}

Result<CalcResult> compute_flux_spectrum(std::span<const Layer> layers, std::span<const EnergyLine> lines,
                                         Particle particle, const BuildupModel& model) {
  return spectrum_average(layers, lines, particle, model, nullptr);
}

Result<CalcResult> compute_dose(std::span<const Layer> layers, const EnergySpec& spec, Particle particle,
                                std::string_view geometry, const BuildupModel& model) {
  if (spec.is_spectrum) return spectrum_average(layers, spec.lines, particle, model, &geometry);
  Result<CalcResult> r = compute_flux(layers, spec.energy_ev, particle, model);
  if (!r) return r;
  Result<double> h = dose_coefficient(geometry, particle, spec.energy_ev);
  if (!h) return std::move(h).error();
  r->dose = *h * r->flux * kPicoSievert;
  return r;
}

Result<CalcResult> scale(const CalcResult& result, double strength) {
  if (!positive(strength)) return invalid_source_strength(strength);
  const double ratio = strength / result.source_strength;
  CalcResult out = result;
  out.flux = result.flux * ratio;
  if (result.dose) out.dose = *result.dose * ratio;
  out.source_strength = strength;
  return out;
}

}  // namespace tessaro
