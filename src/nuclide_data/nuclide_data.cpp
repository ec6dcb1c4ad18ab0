/*
 * Answers name queries about nuclides and elements from the constant tables in nuclide_tables.
 * Three lazily built hash maps each turn a nuclide name or an element symbol into an index into
 * its table. Each query looks the name up and reads the table entry at that index.
 * element_of_nuclide parses a name by character class and uses no table.
 */
#include "nuclide_data/nuclide_data.hpp"

#include <string>
#include <unordered_map>

#include "nuclide_data/nuclide_tables.hpp"

namespace tessaro {

namespace {

// The name maps are built from the constant arrays on first use; function-local statics give the
// one-time, thread-safe construction, after which they are only read.
using NameMap = std::unordered_map<std::string_view, std::size_t>;

const NameMap& mass_index() {
  static const NameMap map = [] {
    NameMap m;
    const auto masses = nuclide_tables::atomic_masses();
    m.reserve(masses.size());
    // The keys are views of the table's own strings, so the map holds no copies; when a name
    // appears twice, emplace keeps its first index.
    for (std::size_t i = 0; i < masses.size(); ++i) m.emplace(masses[i].nuclide, i);
    return m;
  }();
  return map;
}

const NameMap& composition_index() {
  static const NameMap map = [] {
    NameMap m;
    const auto elements = nuclide_tables::natural_elements();
    m.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) m.emplace(elements[i].symbol, i);
    return m;
  }();
  return map;
}

const NameMap& element_index() {
  static const NameMap map = [] {
    NameMap m;
    const auto symbols = nuclide_tables::element_symbols();
    m.reserve(symbols.size());
    // Starting at z = 1 skips entry 0, so each map value is the atomic number itself.
    for (std::size_t z = 1; z < symbols.size(); ++z) m.emplace(symbols[z], z);
    return m;
  }();
  return map;
}

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_known_nuclide(std::string_view name) { return mass_index().contains(name); }

bool is_known_element(std::string_view symbol) { return element_index().contains(symbol); }

Result<double> nuclide_atomic_mass(std::string_view name) {
  const auto& index = mass_index();
  const auto it = index.find(name);
  if (it == index.end()) return unknown_nuclide(name);
  return nuclide_tables::atomic_masses()[it->second].mass;
}

Result<std::span<const Isotope>> natural_isotopes(std::string_view symbol) {
  const auto& index = composition_index();
  const auto it = index.find(symbol);
  if (it == index.end()) return unknown_element(symbol);
  const auto& element = nuclide_tables::natural_elements()[it->second];
  // An element's isotopes are a contiguous run of isotopes(); for example, first = 5 and count = 2
  // give entries 5 and 6.
  return nuclide_tables::isotopes().subspan(element.first, element.count);
}

std::string_view element_of_nuclide(std::string_view name) {
  if (name.empty() || !is_upper(name[0])) return name;
  std::size_t i = 1;
  while (i < name.size() && is_lower(name[i])) ++i;
  // A name made only of letters, such as "Fe", has no mass number and is returned whole.
  if (i == name.size()) return name;
  for (std::size_t j = i; j < name.size(); ++j)
    if (!is_digit(name[j])) return name;
  return name.substr(0, i);
}

int atomic_number(std::string_view symbol) {
  const auto& index = element_index();
  const auto it = index.find(symbol);
  return it == index.end() ? 0 : static_cast<int>(it->second);
}

std::string_view element_symbol(int z) {
  const auto symbols = nuclide_tables::element_symbols();
  // Checking the sign before the cast keeps a negative z from wrapping around to a huge index.
  if (z < 1 || static_cast<std::size_t>(z) >= symbols.size()) return {};
  return symbols[static_cast<std::size_t>(z)];
}

}  // namespace tessaro
