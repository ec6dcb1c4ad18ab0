// The constant arrays behind the name services (generated: nuclide_tables.cpp).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "nuclide_data/nuclide_data.hpp"

namespace tessaro::nuclide_tables {

struct NuclideMass {
  std::string_view nuclide;
  double mass;  // g/mol
};

struct ElementComposition {
  std::string_view symbol;
  std::size_t first;  // index into isotopes()
  std::size_t count;
};

std::span<const std::string_view> element_symbols();    // 119 entries, [0] = "", indexed by Z
std::span<const NuclideMass> atomic_masses();            // in order of Z and mass number
std::span<const Isotope> isotopes();                     // grouped by element, ascending mass number
std::span<const ElementComposition> natural_elements();  // in order of Z

}  // namespace tessaro::nuclide_tables
