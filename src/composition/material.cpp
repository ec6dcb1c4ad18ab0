/*
 * Turns a material's composition into nuclide mass fractions and creates checked materials.
 * make_material builds a shared cache whose resolution comes from resolve_without_cache.
 * resolve_nuclide_mass_fractions returns that cached result, or resolves afresh for a material
 * without a cache. A failed resolution is kept in the cache and reported at use, not at creation.
 */
#include "composition/material.hpp"

#include <map>
#include <utility>

#include "composition/composition.hpp"
#include "composition/material_cache.hpp"
#include "positive_finite.hpp"

namespace tessaro {

Result<std::vector<NuclideFraction>> resolve_without_cache(const Material& material) {
  for (const CompositionEntry& e : material.composition)
    if (!(e.fraction > 0)) return invalid_composition();
  // Any fraction type other than "mass" or "atom" fails here, because make_material stores it
  // unchecked.
  const bool mass_mode = material.fraction == "mass";
  if (!mass_mode && material.fraction != "atom") return invalid_composition();

  std::vector<MassContribution> work;
  for (const CompositionEntry& e : material.composition) {
    auto contributions = expand_composition_key(e.key);
    if (!contributions) return std::move(contributions).error();
    double t = 0.0;
    for (const MassContribution& c : *contributions) t += c.value;
    // A key weighing nothing ("H0") or an unbounded amount would divide by zero or infinity.
    if (!positive_finite(t)) return invalid_composition();
    for (MassContribution& c : *contributions) {
      // Mass mode splits each entry's fraction over its nuclides by their share of the key's
      // weight, so entries of 2 and 3 end at 0.4 and 0.6; atom mode scales the molar-mass shares
      // by the fraction.
      const double v = mass_mode ? e.fraction * c.value / t : e.fraction * c.value;
      work.push_back(MassContribution{std::move(c.nuclide), v});
    }
  }
  double total = 0.0;
  for (const MassContribution& c : work) total += c.value;
  if (work.empty() || !positive_finite(total)) return invalid_composition();

  // Merging sums the repeats of a nuclide that come from different keys, such as "H" and "H2O".
  std::map<std::string, double> merged;  // byte order of the names
  for (MassContribution& c : work) {
    const double v = c.value / total;
    auto [it, inserted] = merged.try_emplace(std::move(c.nuclide), v);
    if (!inserted) it->second += v;
  }
  std::vector<NuclideFraction> out;
  out.reserve(merged.size());
  for (auto& [name, w] : merged) out.push_back(NuclideFraction{name, w});
  return out;
}

Result<Material> make_material(std::vector<CompositionEntry> composition, std::string fraction, double density) {
  if (!positive_finite(density)) return invalid_density(density);
  if (composition.empty()) return invalid_composition();
  for (const CompositionEntry& e : composition)
    if (!(e.fraction > 0)) return invalid_composition();
  Material m{std::move(composition), std::move(fraction), density, nullptr};
  m.cache = build_material_cache(m);
  return m;
}

Result<std::vector<NuclideFraction>> resolve_nuclide_mass_fractions(const Material& material) {
  if (material.cache) return material.cache->resolved;
  return resolve_without_cache(material);
}

}  // namespace tessaro
