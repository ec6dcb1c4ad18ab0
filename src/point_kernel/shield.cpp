/*
 * Builds shield layers with a checked thickness and gives each layer's coefficient, 0 for a void
 * layer so that it adds no optical depth.
 */
#include "point_kernel/shield.hpp"

#include <utility>

#include "positive_finite.hpp"

namespace tessaro {

Result<Layer> make_layer(double thickness, std::optional<Material> material) {
  if (!positive_finite(thickness)) return invalid_thickness(thickness);
  return Layer{thickness, std::move(material)};
}

Result<double> layer_coefficient(const Layer& layer, double energy_ev, Particle particle) {
  if (!layer.material) return 0.0;
  return macroscopic_coefficient(&*layer.material, particle, energy_ev);
}

}  // namespace tessaro
