#include "data/lookup.hpp"

#include <cmath>
#include <string>

#include "data/indexed_curve.hpp"
#include "data/tables.hpp"
#include "interpolation/log_log.hpp"
#include "nuclide_data/nuclide_data.hpp"

namespace tessaro {

namespace {

Result<double> evaluate(const data::IndexedCurve& c, std::string_view name, double energy_ev) {
  if (auto y = data::interpolate(c, energy_ev)) return *y;
  return energy_out_of_range(name, energy_ev, c.curve.grid.front(), c.curve.grid.back());
}

// Upper case of a geometry name by the Unicode upper-case mapping, for the purpose of finding it
// among the six ASCII names: ASCII letters lose their case, and the only non-ASCII characters whose
// upper case is a letter of those names are dotless i (U+0131 -> I) and long s (U+017F -> S).
// Any other non-ASCII character (or malformed UTF-8) cannot be part of a geometry name: nothing.
std::optional<std::string> upper_geometry(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c));
    } else if (c == 0xC4 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xB1) {
      out.push_back('I');
      ++i;
    } else if (c == 0xC5 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF) {
      out.push_back('S');
      ++i;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

Result<double> nuclide_removal_xs(std::string_view nuclide, double energy_ev) {
  if (std::isnan(energy_ev)) return invalid_energy(energy_ev);
  const auto curve = data::indexed_neutron_curve(nuclide);
  if (!curve) {
    // A nuclide that materials may contain but whose evaluation this build lacks is a gap in the
    // data, not a misspelt name.
    if (is_known_nuclide(nuclide))
      return data_loading("no evaluated neutron data for nuclide " + std::string(nuclide) + " in this build");
    return unknown_nuclide(nuclide);
  }
  return evaluate(*curve, nuclide, energy_ev);
}

Result<double> element_photon_xs(std::string_view element, double energy_ev) {
  if (std::isnan(energy_ev)) return invalid_energy(energy_ev);
  const auto curve = data::indexed_photon_curve(element);
  if (!curve) return unknown_element(element);
  return evaluate(*curve, element, energy_ev);
}

Result<double> dose_coefficient(std::string_view geometry, Particle particle, double energy_ev) {
  if (std::isnan(energy_ev)) return invalid_energy(energy_ev);
  const auto upper = upper_geometry(geometry);
  const auto curve = upper ? data::dose_curve(particle, *upper) : std::nullopt;
  if (!curve) return unknown_geometry(geometry);
  if (auto y = log_log_interpolate(curve->grid, curve->values, energy_ev)) return *y;
  const std::string name = std::string(particle_name(particle)) + " dose " + std::string(geometry);
  return energy_out_of_range(name, energy_ev, curve->grid.front(), curve->grid.back());
}

}  // namespace tessaro
