// The importance function prepared once for many radii of one shield, source and quantity.
//
// A plan evaluates I(r) more than a thousand times on the same layers. For the flux and dose kinds the
// layer coefficients are looked up once per source energy, and the optical depth and distance of the
// whole layers are kept as the running sums in layer order that the point-kernel operations form, so
// that only the cut layer is added per radius. Values and errors are those of `importance_at`, bit for
// bit. The secondary-photon kind keeps its lookups across radii in SecondaryPhotonTables.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "mesh/quantity.hpp"
#include "mesh/secondary_photon_importance.hpp"
#include "point_kernel/shield.hpp"
#include "result.hpp"

namespace tessaro {

// One source energy through the shield.
struct EnergyPath {
  double energy_ev = 0.0;
  std::vector<double> mu;          // coefficient of each layer before `first_error` (1/cm)
  std::vector<double> tau_prefix;  // tau_prefix[i]: optical depth of layers 0..i-1, summed from 0
  std::size_t first_error = 0;     // first layer whose coefficient failed, or the number of layers
  std::optional<KernelError> error;                 // that layer's error
  std::optional<Result<double>> dose_coefficient;  // dose kind only
};

struct ImportanceEvaluator {
  std::span<const Layer> layers;  // the caller's layers; must outlive the evaluator
  Source source;
  Quantity quantity;
  std::vector<double> radius_prefix;  // radius_prefix[i]: outer radius of layer i-1, summed from 0
  std::vector<EnergyPath> paths;      // one per source energy (a spectrum: per line, in order)
  std::optional<KernelError> weights_error;  // an empty spectrum or unusable weights
  std::vector<double> weights;               // normalised spectrum weights
  std::optional<SecondaryPhotonTables> secondary;  // secondary-photon kind only
};

ImportanceEvaluator prepare_importance(std::span<const Layer> layers, const Source& source,
                                       const Quantity& quantity);

// I(r_cm), equal to importance_at(layers, source, quantity, r_cm).
Result<double> evaluate_importance(ImportanceEvaluator& evaluator, double r_cm);

}  // namespace tessaro
