/*
 * Builds the cache that a material's coefficient reads: the resolved fractions and, for each in
 * the same order, its element, atomic mass and curves with their search index. A failed resolution
 * leaves the nuclide list empty.
 */
#include "composition/material_cache.hpp"

#include "nuclide_data/nuclide_data.hpp"

namespace tessaro {

std::shared_ptr<const MaterialCache> build_material_cache(const Material& material) {
  auto cache = std::make_shared<MaterialCache>(MaterialCache{resolve_without_cache(material), {}});
  if (cache->resolved) {
    cache->nuclides.reserve(cache->resolved->size());
    for (const NuclideFraction& f : *cache->resolved) {
      CachedNuclide n;
      n.element = std::string(element_of_nuclide(f.nuclide));
      n.mass_fraction = f.mass_fraction;
      if (auto mass = nuclide_atomic_mass(f.nuclide)) n.atomic_mass = *mass;
      n.indexed_neutron = data::indexed_neutron_curve(f.nuclide);
      n.indexed_photon = data::indexed_photon_curve(n.element);
      if (n.indexed_neutron) n.neutron = n.indexed_neutron->curve;
      if (n.indexed_photon) n.photon = n.indexed_photon->curve;
      // Set when the previous entry has the same element, so the coefficient can reuse that
      // entry's photon cross section.
      n.same_element_as_previous = !cache->nuclides.empty() && cache->nuclides.back().element == n.element;
      cache->nuclides.push_back(std::move(n));
    }
  }
  return cache;
}

}  // namespace tessaro
