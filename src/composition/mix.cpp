#include <map>
#include <string>
#include <utility>

#include "composition/material.hpp"
#include "composition/material_cache.hpp"
#include "positive_finite.hpp"

namespace tessaro {

namespace {

// Both finite and not negative, with a sum that is finite and above zero: an infinite or overflowing
// fraction would make every weight 0 or NaN.
bool valid_mix_fractions(double frac_a, double frac_b) {
  return frac_a >= 0 && frac_b >= 0 && positive_finite(frac_a + frac_b);  // false for NaN as well
}

// Weighted nuclide totals of the two materials as a new mass-fraction material. Nuclides whose total
// is zero (a material mixed in with weight 0) are left out, so the result stays resolvable.
// A density that over- or underflows (extreme input densities) is refused as the mix's density.
Result<Material> combine(const Material& a, double w_a, const Material& b, double w_b, double density) {
  if (!positive_finite(density)) return invalid_density(density);
  auto ra = resolve_nuclide_mass_fractions(a);
  if (!ra) return std::move(ra).error();
  auto rb = resolve_nuclide_mass_fractions(b);
  if (!rb) return std::move(rb).error();
  std::map<std::string, double> totals;
  for (const NuclideFraction& f : *ra) totals[f.nuclide] += w_a * f.mass_fraction;
  for (const NuclideFraction& f : *rb) totals[f.nuclide] += w_b * f.mass_fraction;
  Material mixed{{}, "mass", density, nullptr};
  mixed.composition.reserve(totals.size());
  for (auto& [name, total] : totals)
    if (total != 0) mixed.composition.push_back(CompositionEntry{name, total});
  mixed.cache = build_material_cache(mixed);
  return mixed;
}

}  // namespace

Result<Material> volume_mix(const Material& a, double frac_a, const Material& b, double frac_b) {
  if (!valid_mix_fractions(frac_a, frac_b)) return invalid_composition();
  const double s = frac_a + frac_b;
  const double m_a = (frac_a / s) * a.density;
  const double m_b = (frac_b / s) * b.density;
  const double m = m_a + m_b;
  return combine(a, m_a / m, b, m_b / m, m);
}

Result<Material> mass_mix(const Material& a, double frac_a, const Material& b, double frac_b) {
  if (!valid_mix_fractions(frac_a, frac_b)) return invalid_composition();
  const double s = frac_a + frac_b;
  const double w_a = frac_a / s;
  const double w_b = frac_b / s;
  return combine(a, w_a, b, w_b, 1 / (w_a / a.density + w_b / b.density));
}

}  // namespace tessaro
