// Every way the module writes numbers and strings into messages and reprs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

// Shortest decimal that reads back to the same double, never with an exponent, integral values
// without a fractional part: 0.5 -> "0.5", 2.0 -> "2", 1e-5 -> "0.00001", -0.0 -> "-0", NaN -> "NaN",
// infinities -> "inf" / "-inf".
std::string format_float(double x);

// The list form: shortest round trip with at least one fractional digit when 1e-4 <= |x| < 1e16 or
// x == 0 (1.0 -> "1.0"), otherwise mantissa and exponent (1e-5 -> "1e-5", 2.5e20 -> "2.5e20").
std::string format_float_list_item(double x);

// Scientific with three decimals and a bare exponent: 2.5e-5 -> "2.500e-5", 1.0 -> "1.000e0".
std::string format_sci3(double x);

// Fixed notation with `decimals` digits after the point, rounded: (8.41666, 3) -> "8.417".
std::string format_fixed(double x, int decimals);

// The text between double quotes, with backslash escapes for quote, backslash and control characters.
std::string quote_string(std::string_view text);

// ["a", "b"]: each item quoted as by quote_string.
std::string quote_string_list(const std::vector<std::string>& items);

// ["a", "b"] with only a double quote or a backslash inside a name preceded by a backslash; every
// other character, a line break or a control character included, is written as it is.
std::string quote_name_list(const std::vector<std::string>& names);

}  // namespace tessaro
