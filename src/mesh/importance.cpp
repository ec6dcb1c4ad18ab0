/*
 * Evaluates the importance at one radius from scratch. It truncates the shield at r, copies the
 * kept layers and shortens the cut layer, then runs the point-kernel calculation for the
 * quantity's kind without build-up. Finally it multiplies by 4πr² to take the geometric spreading
 * out.
 */
#include "mesh/importance.hpp"

#include <vector>

#include "mesh/shield_truncation.hpp"
#include "mesh/source_energy.hpp"
#include "point_kernel/calc.hpp"
#include "secondary_gamma/secondary_gamma.hpp"

namespace tessaro {

// Example: q = 1e-3 at r = 10 cm gives 1e-3 × 4π × 100 ≈ 1.2566.
double remove_spreading(double q, double r_cm) { return q * 4.0 * kPi * r_cm * r_cm; }

Result<double> importance_at(std::span<const Layer> layers, const Source& source, const Quantity& quantity,
                             double r_cm, Cancel& cancel) {
  // The negated comparison also catches NaN, which fails every comparison, so a NaN radius gives
  // 1.0 as well.
  if (!(r_cm > 0.0)) return 1.0;
  const Truncation cut = truncate_shield(layers, r_cm);
  if (cut.kept() == 0) return 1.0;

  std::vector<Layer> kept(layers.begin(), layers.begin() + static_cast<std::ptrdiff_t>(cut.kept()));
  // When r falls inside a layer, the last kept layer is shortened to its part inside r, so the
  // calculation sees a shield ending exactly at r.
  if (cut.has_partial) kept.back().thickness = cut.partial_thickness;

  const BuildupModel none = BuildupModel::none();
  double q = 0.0;
  switch (quantity.kind) {
    case QuantityKind::Flux: {
      Result<CalcResult> r = source.energy.is_spectrum
                                 ? compute_flux_spectrum(kept, source.energy.lines, source.particle, none, cancel)
                                 : compute_flux(kept, source.energy.energy_ev, source.particle, none, cancel);
      if (!r) return std::move(r).error();
      q = r->flux;
      break;
    }
    case QuantityKind::Dose: {
      Result<CalcResult> r = compute_dose(kept, source.energy, source.particle, quantity.geometry, none, cancel);
      if (!r) return std::move(r).error();
      // A successful dose result may still lack its dose; that case is turned into a data-loading
      // error instead of being dereferenced.
      if (!r->dose) return data_loading("dose missing");
      q = *r->dose;
      break;
    }
    case QuantityKind::SecondaryPhotonDose: {
      Result<SecondaryGammaResult> r =
          compute_secondary_gamma(kept, max_source_energy(source.energy), quantity.geometry, none, cancel);
      if (!r) return std::move(r).error();
      q = r->secondary_photon_dose;
      break;
    }
  }
  return remove_spreading(q, r_cm);
}

}  // namespace tessaro
