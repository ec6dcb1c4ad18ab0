// What a material's coefficient needs, resolved once per material value and shared by its copies.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "composition/material.hpp"
#include "data/indexed_curve.hpp"

namespace tessaro {

struct CachedNuclide {
  std::string element;                    // element_of_nuclide of the name
  double mass_fraction = 0.0;
  std::optional<double> atomic_mass;      // none: the lookup fails (its error is reproduced at use)
  std::optional<data::CurveView> neutron;  // none: no evaluated neutron data
  std::optional<data::CurveView> photon;   // the element's photon curve
  // The same curves with their search index, as the cross-section lookups evaluate them.
  std::optional<data::IndexedCurve> indexed_neutron;
  std::optional<data::IndexedCurve> indexed_photon;
  bool same_element_as_previous = false;  // its photon cross section is the previous nuclide's
};

struct MaterialCache {
  Result<std::vector<NuclideFraction>> resolved;  // or the resolution error, reported at use
  std::vector<CachedNuclide> nuclides;            // parallel to the resolved list; empty on failure
};

// The resolution of the material's composition, done afresh.
Result<std::vector<NuclideFraction>> resolve_without_cache(const Material& material);

// Resolves the material as it stands now. The cache belongs to that value: whoever changes the
// fields of a Material afterwards must reset its cache.
std::shared_ptr<const MaterialCache> build_material_cache(const Material& material);

}  // namespace tessaro
