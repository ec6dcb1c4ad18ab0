/*
 * Accepts a geometry name only when it exactly and case-sensitively matches one of the six names;
 * otherwise it returns the error text.
 */
#include "geometry.hpp"

#include "format.hpp"

namespace tessaro {

std::optional<std::string> check_geometry(std::string_view text) {
  for (auto g : kGeometries)
    if (g == text) return std::nullopt;
  return "invalid geometry " + quote_string(text) + ": must be one of [\"AP\", \"PA\", \"RLAT\", \"LLAT\", \"ROT\", \"ISO\"]";
}

}  // namespace tessaro
