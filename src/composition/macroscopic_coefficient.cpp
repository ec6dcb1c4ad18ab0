#include <memory>
#include <utility>

#include "composition/material.hpp"
#include "composition/material_cache.hpp"
#include "data/indexed_curve.hpp"
#include "data/lookup.hpp"
#include "nuclide_data/nuclide_data.hpp"

namespace tessaro {

namespace {

// The curve's value at e, as the cross-section lookup computes it. Anything else (no curve, e outside
// it or NaN) is left to the lookup itself, which reports it.
bool value_in_range(const std::optional<data::IndexedCurve>& curve, double e, double& out) {
  if (!curve) return false;
  auto v = data::interpolate(*curve, e);
  if (!v) return false;
  out = *v;
  return true;
}

}  // namespace

Result<double> macroscopic_coefficient(const Material* material, Particle particle, double energy_ev) {
  if (!material) return 0.0;
  std::shared_ptr<const MaterialCache> local;
  const MaterialCache* cache = material->cache.get();
  if (!cache) {
    local = build_material_cache(*material);
    cache = local.get();
  }
  if (!cache->resolved) return cache->resolved.error();
  const std::vector<NuclideFraction>& fractions = *cache->resolved;
  const bool neutron = particle == Particle::Neutron;

  double sum = 0.0;
  double sigma = 0.0;
  for (std::size_t i = 0; i < cache->nuclides.size(); ++i) {
    const CachedNuclide& n = cache->nuclides[i];
    // Every isotope takes its element's photon cross section, and the isotopes of one element are
    // neighbours in the sorted list: sigma still holds the value for them.
    const bool reuse = !neutron && n.same_element_as_previous;
    if (!reuse && !value_in_range(neutron ? n.indexed_neutron : n.indexed_photon, energy_ev, sigma)) {
      auto xs = neutron ? nuclide_removal_xs(fractions[i].nuclide, energy_ev) : element_photon_xs(n.element, energy_ev);
      if (!xs) return std::move(xs).error();
      sigma = *xs;
    }
    double mass = 0.0;
    if (n.atomic_mass) {
      mass = *n.atomic_mass;
    } else {
      auto m = nuclide_atomic_mass(fractions[i].nuclide);
      if (!m) return std::move(m).error();
      mass = *m;
    }
    sum += sigma * kBarnCm2 * n.mass_fraction * kAvogadro / mass;
  }
  return material->density * sum;
}

}  // namespace tessaro
