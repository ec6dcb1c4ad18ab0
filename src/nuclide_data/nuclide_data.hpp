// Atomic masses, natural isotopic compositions and element symbols.
#pragma once

#include <span>
#include <string_view>

#include "result.hpp"

namespace tessaro {

struct Isotope {
  std::string_view nuclide;
  double atom_fraction;
};

bool is_known_nuclide(std::string_view name);   // has an atomic mass
bool is_known_element(std::string_view symbol);  // one of the 118 symbols
Result<double> nuclide_atomic_mass(std::string_view name);           // g/mol
Result<std::span<const Isotope>> natural_isotopes(std::string_view symbol);  // ascending mass number
// "Fe56" -> "Fe"; a name that is not symbol + mass number is returned unchanged ("Am242_m1").
std::string_view element_of_nuclide(std::string_view name);
// 1..118, or 0 for no symbol.
int atomic_number(std::string_view symbol);
std::string_view element_symbol(int z);  // "" outside 1..118

}  // namespace tessaro
