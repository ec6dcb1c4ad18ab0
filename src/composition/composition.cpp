#include "composition/composition.hpp"

#include <charconv>
#include <cstddef>
#include <limits>

#include "nuclide_data/nuclide_data.hpp"

namespace tessaro {

namespace {

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_count_char(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// The UTF-8 encoded character that starts at byte i (a lone byte when the encoding is broken).
std::string_view character_at(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t len = 1;
  if (lead >= 0xF0) len = 4;
  else if (lead >= 0xE0) len = 3;
  else if (lead >= 0xC0) len = 2;
  if (i + len > text.size()) len = 1;
  for (std::size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return text.substr(i, 1);
  return text.substr(i, len);
}

// A decimal number made only of digits and at most one point, with at least one digit ("2", "2.",
// ".5"). Runs too long for a double read as infinity, as a decimal parser would.
bool read_count(std::string_view run, double& out) {
  std::size_t digits = 0, points = 0;
  for (char c : run) (c == '.' ? points : digits) += 1;
  if (digits == 0 || points > 1) return false;
  const auto res = std::from_chars(run.data(), run.data() + run.size(), out, std::chars_format::fixed);
  if (res.ec == std::errc::result_out_of_range) {
    // Either far too large (infinity) or a vanishing fraction (rounds to zero).
    std::size_t int_digits = 0;
    bool nonzero_int = false;
    for (char c : run) {
      if (c == '.') break;
      ++int_digits;
      nonzero_int = nonzero_int || c != '0';
    }
    out = nonzero_int ? std::numeric_limits<double>::infinity() : 0.0;
    return true;
  }
  return res.ec == std::errc() && res.ptr == run.data() + run.size();
}

}  // namespace

Result<std::vector<FormulaToken>> parse_chemical_formula(std::string_view formula) {
  std::vector<FormulaToken> tokens;
  std::size_t i = 0;
  // Every character consumed is ASCII, so byte offsets equal character positions up to the first
  // unexpected character.
  while (i < formula.size()) {
    if (!is_upper(formula[i])) {
      return formula_parse("unexpected character '" + std::string(character_at(formula, i)) + "' at position " +
                           std::to_string(i) + " in '" + std::string(formula) + "'");
    }
    const std::size_t start = i++;
    while (i < formula.size() && is_lower(formula[i])) ++i;
    std::string_view symbol = formula.substr(start, i - start);
    if (!is_known_element(symbol)) return unknown_element(symbol);
    const std::size_t run_start = i;
    while (i < formula.size() && is_count_char(formula[i])) ++i;
    double count = 1.0;
    if (i > run_start) {
      std::string_view run = formula.substr(run_start, i - run_start);
      if (!read_count(run, count))
        return formula_parse("invalid number '" + std::string(run) + "' in '" + std::string(formula) + "'");
    }
    tokens.push_back(FormulaToken{std::string(symbol), count});
  }
  if (tokens.empty()) return formula_parse("empty formula: '" + std::string(formula) + "'");
  return tokens;
}

Result<std::vector<MassContribution>> expand_element(std::string_view symbol) {
  auto isotopes = natural_isotopes(symbol);
  if (!isotopes) return std::move(isotopes).error();
  std::vector<MassContribution> out;
  out.reserve(isotopes->size());
  for (const Isotope& iso : *isotopes) {
    auto mass = nuclide_atomic_mass(iso.nuclide);
    if (!mass) return std::move(mass).error();
    out.push_back(MassContribution{std::string(iso.nuclide), *mass * iso.atom_fraction});
  }
  return out;
}

Result<std::vector<MassContribution>> expand_composition_key(std::string_view key) {
  if (is_known_nuclide(key)) {
    auto mass = nuclide_atomic_mass(key);
    if (!mass) return std::move(mass).error();
    return std::vector<MassContribution>{MassContribution{std::string(key), *mass}};
  }
  if (is_known_element(key)) return expand_element(key);
  auto tokens = parse_chemical_formula(key);
  if (!tokens) return std::move(tokens).error();
  std::vector<MassContribution> out;
  for (const FormulaToken& token : *tokens) {
    auto atoms = expand_element(token.symbol);
    if (!atoms) return std::move(atoms).error();
    for (MassContribution& c : *atoms) out.push_back(MassContribution{std::move(c.nuclide), c.value * token.count});
  }
  return out;
}

}  // namespace tessaro
