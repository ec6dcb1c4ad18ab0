// The tally quantity that drives a weight-window plan.
#pragma once

#include <string>

namespace tessaro {

enum class QuantityKind { Flux, Dose, SecondaryPhotonDose };

struct Quantity {
  QuantityKind kind = QuantityKind::Flux;
  std::string geometry;  // dose kinds only; kept exactly as given and checked only when a dose is evaluated
};

inline Quantity flux_quantity() { return {QuantityKind::Flux, {}}; }
inline Quantity dose_quantity(std::string geometry) { return {QuantityKind::Dose, std::move(geometry)}; }
inline Quantity secondary_photon_dose_quantity(std::string geometry) {
  return {QuantityKind::SecondaryPhotonDose, std::move(geometry)};
}

}  // namespace tessaro
