/*
 * Caches the photon quantities of a shield at a fixed list of energy slots. The constructor turns
 * each layer into a plan (void, summed term by term from its resolved nuclides, or handed to
 * layer_coefficient), then sizes every table for all slots. Element cross sections, layer
 * coefficients and dose coefficients are filled on first request and kept, failures included.
 * Attenuation factors depend on the truncation, so they are stamped with the epoch that
 * begin_evaluation advances, and begin_evaluation must precede attenuation.
 */
#include "secondary_gamma/photon_tables.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "composition/material_cache.hpp"
#include "data/lookup.hpp"
#include "interpolation/log_log.hpp"

namespace tessaro {

PhotonTables::PhotonTables(std::span<const Layer> layers, std::vector<double> energies, std::string geometry)
    : layers_(layers),
      energies_(std::move(energies)),
      geometry_(std::move(geometry)),
      n_layers_(layers.size()),
      dose_curve_(data::dose_curve(Particle::Photon, geometry)) {
  plans_.resize(n_layers_);
  for (std::size_t j = 0; j < n_layers_; ++j) {
    LayerPlan& plan = plans_[j];
    const Layer& layer = layers[j];
    if (!layer.material) {
      plan.is_void = true;
      continue;
    }
    const MaterialCache* cache = layer.material->cache.get();
    // A layer is summed term by term only if its cache is resolved and every nuclide has an atomic
    // mass; otherwise the whole layer goes to layer_coefficient.
    bool usable = cache && cache->resolved;
    if (usable) {
      for (const CachedNuclide& n : cache->nuclides) {
        if (!n.atomic_mass) {
          usable = false;  // the coefficient fails; layer_coefficient reports how
          break;
        }
        // Elements are shared across layers, so each symbol's cross section is looked up once per
        // slot; the views point into the material caches, which must outlive this object.
        auto it = std::find(elements_.begin(), elements_.end(), std::string_view(n.element));
        if (it == elements_.end()) it = elements_.insert(it, n.element);
        plan.nuclides.push_back(
            NuclideTerm{static_cast<std::uint32_t>(it - elements_.begin()), n.mass_fraction, *n.atomic_mass});
      }
    }
    if (!usable) {
      plan.by_lookup = true;
      plan.nuclides.clear();
    }
    plan.density = layer.material->density;
  }

  // Every table is allocated at full size here; Unknown marks an entry not yet evaluated.
  const std::size_t n_slots = energies_.size();
  xs_.assign(n_slots * elements_.size(), 0.0);
  xs_state_.assign(n_slots * elements_.size(), State::Unknown);
  mu_.assign(n_slots * n_layers_, 0.0);
  mu_state_.assign(n_slots * n_layers_, State::Unknown);
  dose_.assign(n_slots, 0.0);
  dose_state_.assign(n_slots, State::Unknown);
  attenuation_.assign(n_slots * n_layers_, 0.0);
  first_failure_.assign(n_slots * n_layers_, 0);
  stamp_.assign(n_slots * n_layers_, 0);
}

void PhotonTables::begin_evaluation(const Truncation& cut) {
  cut_ = cut;
  // Advancing the epoch makes all cached attenuations stale without clearing them; coefficients
  // stay cached since they do not depend on the cut. Stamps and epoch both start at 0, so
  // attenuation read before the first call returns stored zeros.
  ++epoch_;
}

double PhotonTables::attenuation(std::size_t i, Slot s, std::size_t& failed_layer) {
  const std::size_t at = static_cast<std::size_t>(s) * n_layers_ + i;
  if (stamp_[at] != epoch_) {
    const std::size_t kept = cut_.kept();
    std::size_t failed = kept;
    auto mu = [&](std::size_t j) {
      bool fails = false;
      const double value = coefficient(j, s, fails);
      // Layers are visited outward from i, so the innermost failing layer is the one recorded.
      if (fails && failed == kept) failed = j;
      return value;
    };
    // Example: mu_i = 0.2 /cm, t_i = 2 cm and one outer layer with mu = 0.1 /cm, t = 5 cm give tau
    // = 0.2 + 0.5 = 0.7 and a factor of about 0.497.
    double tau = 0.5 * mu(i) * kept_thickness(layers_, cut_, i);
    for (std::size_t j = i + 1; j < kept; ++j) tau += mu(j) * kept_thickness(layers_, cut_, j);
    attenuation_[at] = std::exp(-tau);
    first_failure_[at] = failed;
    stamp_[at] = epoch_;
  }
  failed_layer = first_failure_[at];
  return attenuation_[at];
}

bool PhotonTables::dose_coefficient_at(Slot s, double& out) {
  if (dose_state_[s] == State::Unknown) {
    // dose_coefficient is this interpolation on the same curve (or its failure outside it).
    std::optional<double> h;
    if (dose_curve_) {
      h = log_log_interpolate(dose_curve_->grid, dose_curve_->values, energies_[s]);
    } else if (Result<double> r = dose_coefficient(geometry_, Particle::Photon, energies_[s])) {
      h = *r;
    }
    // A failure is cached as well, so a slot outside the table is never looked up again and yields
    // 0.
    dose_state_[s] = h ? State::Ok : State::Failed;
    if (h) dose_[s] = *h;
  }
  out = dose_[s];
  return dose_state_[s] == State::Ok;
}

double PhotonTables::coefficient(std::size_t j, Slot s, bool& failed) {
  const std::size_t at = static_cast<std::size_t>(s) * n_layers_ + j;
  if (mu_state_[at] == State::Unknown) {
    double mu = 0.0;
    const bool ok = evaluate_coefficient(j, s, mu);
    mu_state_[at] = ok ? State::Ok : State::Failed;
    // A failing layer stores 0, which attenuation then adds to tau as if the layer were
    // transparent.
    mu_[at] = ok ? mu : 0.0;
  }
  failed = mu_state_[at] == State::Failed;
  return mu_[at];
}

// The material's coefficient with the arithmetic of macroscopic_coefficient: the nuclides in resolved
// order, each adding sigma * barn * mass fraction * Avogadro / atomic mass, the sum times the density.
bool PhotonTables::evaluate_coefficient(std::size_t j, Slot s, double& out) {
  const LayerPlan& plan = plans_[j];
  if (plan.is_void) {
    out = 0.0;
    return true;
  }
  if (plan.by_lookup) {
    Result<double> mu = layer_coefficient(layers_[j], energies_[s], Particle::Photon);
    if (mu) out = *mu;
    return static_cast<bool>(mu);
  }
  double sum = 0.0;
  for (const NuclideTerm& n : plan.nuclides) {
    double sigma = 0.0;
    // One element without a cross section fails the whole layer and discards the partial sum.
    if (!element_xs(n.element, s, sigma)) return false;
    sum += sigma * kBarnCm2 * n.mass_fraction * kAvogadro / n.atomic_mass;
  }
  out = plan.density * sum;
  return true;
}

bool PhotonTables::element_xs(std::uint32_t element, Slot s, double& out) {
  const std::size_t at = static_cast<std::size_t>(s) * elements_.size() + element;
  // Filled once per element and slot, then reused by every layer holding that element.
  if (xs_state_[at] == State::Unknown) {
    Result<double> xs = element_photon_xs(elements_[element], energies_[s]);
    xs_state_[at] = xs ? State::Ok : State::Failed;
    if (xs) xs_[at] = *xs;
  }
  out = xs_[at];
  return xs_state_[at] == State::Ok;
}

}  // namespace tessaro
