// A material: composition keys with fractions, a fraction type and a density.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "particle.hpp"
#include "result.hpp"

namespace tessaro {

struct CompositionEntry {
  std::string key;  // element symbol, nuclide name or chemical formula
  double fraction;
};

struct NuclideFraction {
  std::string nuclide;
  double mass_fraction;
};

struct MaterialCache;  // resolution done once per material value, shared by its copies

struct Material {
  std::vector<CompositionEntry> composition;  // in the caller's order
  std::string fraction;                       // "mass" or "atom"; stored unchecked
  double density = 0.0;                       // g/cm^3
  std::shared_ptr<const MaterialCache> cache;  // filled by make_material / the mixes
};

// Creation with the checks of the constructor (density > 0, non-empty composition, fractions > 0).
Result<Material> make_material(std::vector<CompositionEntry> composition, std::string fraction, double density);

// Nuclide mass fractions, unique names sorted in byte order, summing to 1.
Result<std::vector<NuclideFraction>> resolve_nuclide_mass_fractions(const Material& material);

// Neutron removal or photon attenuation coefficient (1/cm) at energy_ev; 0 for no material.
Result<double> macroscopic_coefficient(const Material* material, Particle particle, double energy_ev);

Result<Material> volume_mix(const Material& a, double frac_a, const Material& b, double frac_b);
Result<Material> mass_mix(const Material& a, double frac_a, const Material& b, double frac_b);

inline constexpr double kAvogadro = 6.02214076e23;
inline constexpr double kBarnCm2 = 1e-24;

}  // namespace tessaro
