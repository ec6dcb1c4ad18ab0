// Composition keys (nuclide names, element symbols, chemical formulas) expanded to nuclide mass
// contributions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace tessaro {

// A nuclide and its share of a key's molar mass: atoms per formula unit x atomic mass (g/mol).
struct MassContribution {
  std::string nuclide;
  double value;
};

struct FormulaToken {
  std::string symbol;
  double count;  // 1 when not written
};

// Reads the key as a nuclide, else as an element symbol, else as a chemical formula. Element keys give
// the isotopes in stored order; formulas give each token's isotopes in token order, repeats not merged.
Result<std::vector<MassContribution>> expand_composition_key(std::string_view key);

// Tokens in the order written. The grammar: one or more of an uppercase ASCII letter followed by its
// lowercase run, then an optional count made of ASCII digits and '.'. No parentheses, charges or spaces.
Result<std::vector<FormulaToken>> parse_chemical_formula(std::string_view formula);

// One atom of the natural element: (isotope, atomic mass x atom fraction) in stored order.
Result<std::vector<MassContribution>> expand_element(std::string_view symbol);

}  // namespace tessaro
