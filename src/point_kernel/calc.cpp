/*
 * Computes point-kernel transmission, flux and dose through a layered shield. layer_coefficients
 * looks up one attenuation coefficient per layer at a given energy. flux_through sums those
 * coefficients over the layers that a Truncation keeps, giving an optical thickness and a radius,
 * and applies exp(-tau)/(4πr²) times the build-up factor. prepare_point_kernel builds the
 * coefficients, and the dose coefficients when a geometry is given, once for each energy line.
 * point_kernel_through reuses them for any truncation and averages spectrum lines by normalised
 * weight. Errors found during preparation are stored in the prepared source and reported only when
 * it is used.
 */
#include "point_kernel/calc.hpp"

#include <cmath>
#include <vector>

#include "data/lookup.hpp"
#include "point_kernel/source_strength.hpp"
#include "positive_finite.hpp"

namespace tessaro {

namespace {

// Optical thickness and outer radius of the kept layers, both summed in layer order from 0.
struct Path {
  double tau = 0.0;
  double radius = 0.0;
};

// The coefficients must cover the kept layers (checked by the caller).
Path sum_path(std::span<const Layer> layers, const Truncation& cut, const std::vector<double>& mu) {
  Path p;
  for (std::size_t j = 0; j < cut.kept(); ++j) {
    const double t = kept_thickness(layers, cut, j);
    p.radius += t;
    // mu holds one entry per layer, void layers included, so mu[j] pairs with layers[j].
    p.tau += mu[j] * t;
  }
  return p;
}

// The optical thickness of each kept material layer, in layer order (void layers have none).
std::vector<double> material_depths(std::span<const Layer> layers, const Truncation& cut, const std::vector<double>& mu) {
  std::vector<double> taus;
  for (std::size_t j = 0; j < cut.kept(); ++j)
    if (layers[j].material) taus.push_back(mu[j] * kept_thickness(layers, cut, j));
  return taus;
}

// The weights divided by their sum, as a new list. An empty spectrum, or weights whose sum is not a
// positive finite number, is an invalid energy of 0: with an infinite sum every normalised weight
// would be 0 or NaN and the weighted result silently meaningless.
Result<std::vector<double>> normalised_weights(std::span<const EnergyLine> lines) {
  if (lines.empty()) return invalid_energy(0.0);
  double total = 0.0;
  for (const EnergyLine& line : lines) total += line.weight;
  if (!positive_finite(total)) return invalid_energy(0.0);
  std::vector<double> weights;
  weights.reserve(lines.size());
  // Example: weights 1 and 3 sum to 4 and normalise to 0.25 and 0.75.
  for (const EnergyLine& line : lines) weights.push_back(line.weight / total);
  return weights;
}

void add_energy(PointKernelSource& source, std::span<const Layer> layers, double energy_ev, Particle particle,
                const std::string_view* geometry, Cancel& cancel) {
  // Each call appends one entry, so energies[k] and, when a geometry is given,
  // dose_coefficients[k] belong to line k.
  source.energies.push_back(layer_coefficients(layers, energy_ev, particle, cancel));
  // A failing dose lookup is kept as its Result and reported only when that line is used.
  if (geometry) source.dose_coefficients.push_back(dose_coefficient(*geometry, particle, energy_ev));
}

PointKernelSource prepare_spectrum(std::span<const Layer> layers, std::span<const EnergyLine> lines,
                                   Particle particle, const std::string_view* geometry, Cancel& cancel) {
  PointKernelSource source;
  source.is_spectrum = true;
  Result<std::vector<double>> weights = normalised_weights(lines);
  if (!weights) {
    // With bad weights no energies are prepared, and spectrum_average returns this error before
    // anything else.
    source.weights_error = std::move(weights).error();
    return source;
  }
  source.weights = std::move(*weights);
  source.energies.reserve(lines.size());
  source.dose_coefficients.reserve(geometry ? lines.size() : 0);
  for (const EnergyLine& line : lines) {
    // A stop leaves energies shorter than weights; compute_flux_spectrum and compute_dose check
    // cancel.stopped before using such a source.
    if (cancel.stopped) break;
    add_energy(source, layers, line.energy_ev, particle, geometry, cancel);
  }
  return source;
}

// Weighted average over the lines of a prepared spectrum, with dose when the source has dose coefficients.
Result<CalcResult> spectrum_average(std::span<const Layer> layers, const Truncation& cut,
                                    const PointKernelSource& source, const BuildupModel& model) {
  if (source.weights_error) return *source.weights_error;
  // Dose is computed only when a geometry was given during preparation, which shows as non-empty
  // dose coefficients.
  const bool with_dose = !source.dose_coefficients.empty();
  CalcResult sum;
  double dose = 0.0;
  for (std::size_t k = 0; k < source.energies.size(); ++k) {
    Result<CalcResult> r = flux_through(layers, cut, source.energies[k], model);
    if (!r) return std::move(r).error();
    const double w = source.weights[k];
    if (with_dose) {
      const Result<double>& h = source.dose_coefficients[k];
      if (!h) return h.error();
      // Each line's dose uses its own coefficient and flux before weighting; the first failing
      // line aborts the whole average.
      dose += w * (*h * r->flux * kPicoSievert);
    }
    sum.flux += w * r->flux;
    sum.optical_thickness += w * r->optical_thickness;
    sum.transmission_fraction += w * r->transmission_fraction;
    sum.buildup_factor += w * r->buildup_factor;
    // The radius depends only on the truncation, not on the energy, so the last line's value
    // serves for all.
    sum.total_distance_cm = r->total_distance_cm;
  }
  if (with_dose) sum.dose = dose;
  // The average is per unit source strength, the basis that scale rescales from.
  sum.source_strength = 1.0;
  return sum;
}

}  // namespace

LayerCoefficients layer_coefficients(std::span<const Layer> layers, double energy_ev, Particle particle,
                                     Cancel& cancel) {
  LayerCoefficients c;
  c.energy_ev = energy_ev;
  // A bad energy yields no coefficients and no error; flux_through and compute_transmission each
  // check the energy themselves.
  if (!positive_finite(energy_ev)) return c;
  c.mu.reserve(layers.size());
  for (const Layer& layer : layers) {
    // Cancellation is polled before each layer's lookup; a stop or a failed lookup leaves mu
    // holding only the earlier layers, with the error set.
    if (stop_requested(cancel, kLookupUnits)) {
      c.error = cancelled();
      break;
    }
    Result<double> mu = layer_coefficient(layer, energy_ev, particle);
    if (!mu) {
      c.error = std::move(mu).error();
      break;
    }
    c.mu.push_back(*mu);
  }
  return c;
}

Result<CalcResult> flux_through(std::span<const Layer> layers, const Truncation& cut, const LayerCoefficients& c,
                                const BuildupModel& model) {
  if (!positive_finite(c.energy_ev)) return invalid_energy(c.energy_ev);
  // Fewer coefficients than kept layers means preparation stopped early, and c.error holds the
  // reason; a failure in a layer beyond the cut does not stop the calculation.
  if (c.mu.size() < cut.kept()) return *c.error;
  const Path p = sum_path(layers, cut, c.mu);
  const double r = p.radius;
  // Only a layered model needs each material layer's depth; every other kind uses the total tau.
  const Result<double> b = model.kind == BuildupModel::Kind::LayeredGeometricProgression
                               ? buildup_factor_through(model, c.energy_ev, p.tau, material_depths(layers, cut, c.mu))
                               : buildup_factor_at(model, c.energy_ev, p.tau);
  if (!b) return b.error();
  CalcResult out;
  out.optical_thickness = p.tau;
  out.transmission_fraction = std::exp(-p.tau);
  out.buildup_factor = *b;
  // Example: tau = 1, r = 10 cm and B = 2 give exp(-1) × 1/(4π·100) × 2 ≈ 5.86e-4.
  out.flux = out.transmission_fraction * (1.0 / (kFourPi * r * r)) * out.buildup_factor;
  out.total_distance_cm = r;
  out.source_strength = 1.0;
  return out;
}

PointKernelSource prepare_point_kernel(std::span<const Layer> layers, const EnergySpec& spec, Particle particle,
                                       const std::string_view* geometry, Cancel& cancel) {
  if (spec.is_spectrum) return prepare_spectrum(layers, spec.lines, particle, geometry, cancel);
  PointKernelSource source;
  add_energy(source, layers, spec.energy_ev, particle, geometry, cancel);
  return source;
}

Result<CalcResult> point_kernel_through(std::span<const Layer> layers, const Truncation& cut,
                                        const PointKernelSource& source, const BuildupModel& model) {
  if (source.is_spectrum) return spectrum_average(layers, cut, source, model);
  // A monoenergetic source holds exactly one prepared entry, since add_energy pushes one per call.
  Result<CalcResult> r = flux_through(layers, cut, source.energies.front(), model);
  if (!r || source.dose_coefficients.empty()) return r;
  const Result<double>& h = source.dose_coefficients.front();
  if (!h) return h.error();
  r->dose = *h * r->flux * kPicoSievert;
  return r;
}

Result<double> compute_transmission(std::span<const Layer> layers, const EnergySpec& spec, Particle particle,
                                    Cancel& cancel) {
  auto transmission = [&](double energy_ev) -> Result<double> {
    if (!positive_finite(energy_ev)) return invalid_energy(energy_ev);
    const LayerCoefficients c = layer_coefficients(layers, energy_ev, particle, cancel);
    if (c.error) return *c.error;
    // Transmission applies no build-up and always uses the whole shield.
    return std::exp(-sum_path(layers, whole_shield(layers), c.mu).tau);
  };
  // For a spectrum, the weights are checked before any lookup and the per-line transmissions are
  // summed by weight; for example, weights 0.25 and 0.75 with transmissions 0.1 and 0.5 give 0.4.
  if (!spec.is_spectrum) return transmission(spec.energy_ev);
  Result<std::vector<double>> weights = normalised_weights(spec.lines);
  if (!weights) return std::move(weights).error();
  double sum = 0.0;
  for (std::size_t k = 0; k < spec.lines.size(); ++k) {
    Result<double> t = transmission(spec.lines[k].energy_ev);
    if (!t) return t;
    sum += (*weights)[k] * *t;
  }
  return sum;
}

Result<CalcResult> compute_flux(std::span<const Layer> layers, double energy_ev, Particle particle,
                                const BuildupModel& model, Cancel& cancel) {
  // A lookup failure or a stop is carried in the coefficients and surfaces from flux_through.
  return flux_through(layers, whole_shield(layers), layer_coefficients(layers, energy_ev, particle, cancel), model);
}

Result<CalcResult> compute_flux_spectrum(std::span<const Layer> layers, std::span<const EnergyLine> lines,
                                         Particle particle, const BuildupModel& model, Cancel& cancel) {
  const PointKernelSource source = prepare_spectrum(layers, lines, particle, nullptr, cancel);
  // The stop is checked before the source is used, because a stopped preparation may hold fewer
  // energies than weights.
  if (cancel.stopped) return cancelled();
  return point_kernel_through(layers, whole_shield(layers), source, model);
}

Result<CalcResult> compute_dose(std::span<const Layer> layers, const EnergySpec& spec, Particle particle,
                                std::string_view geometry, const BuildupModel& model, Cancel& cancel) {
  const PointKernelSource source = prepare_point_kernel(layers, spec, particle, &geometry, cancel);
  if (cancel.stopped) return cancelled();
  return point_kernel_through(layers, whole_shield(layers), source, model);
}

Result<CalcResult> scale(const CalcResult& result, double strength) {
  // The ratio compares the new strength with the strength the result was computed for; its error
  // is passed through unchanged.
  const Result<double> ratio = rescale_factor(strength, result.source_strength);
  if (!ratio) return ratio.error();
  CalcResult out = result;
  out.flux = result.flux * *ratio;
  if (result.dose) out.dose = *result.dose * *ratio;
  out.source_strength = strength;
  return out;
}

}  // namespace tessaro
