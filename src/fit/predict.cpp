/*
 * Evaluates the fitted build-up factor for a key, summing the two part models of a composite
 * before trying a model fitted to the key itself.
 */
#include "fit/predict.hpp"

namespace tessaro::fit {

std::optional<double> predict(const FitCore& core, const std::string& key, std::span<const double> x) {
  if (auto composite = core.composites.find(key); composite != core.composites.end()) {
    auto neutron = core.fits.find(composite->second[0]);
    auto coupled = core.fits.find(composite->second[1]);
    // A composite with either part unfitted yields nothing, even when the total has a model of its
    // own.
    if (neutron == core.fits.end() || coupled == core.fits.end()) return std::nullopt;
    return model_value(neutron->second, x) + model_value(coupled->second, x);
  }
  if (auto model = core.fits.find(key); model != core.fits.end()) return model_value(model->second, x);
  return std::nullopt;
}

}  // namespace tessaro::fit
