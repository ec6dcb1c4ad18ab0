/*
 * Turns doubles and strings into message text. Numbers can be written as shortest round-trip
 * decimals with no exponent, as a list form that switches to mantissa and exponent outside
 * 1e-4..1e16, in three-decimal scientific or in fixed notation. Strings can be quoted, and lists
 * bracketed. Every numeric formatter passes NaN and infinities through special first. The digits
 * come from std::to_chars, which without a precision gives the shortest form that reads back
 * exactly.
 */
#include "format.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tessaro {

namespace {

// Shortest round-trip digits of |x| (finite, non-zero) and the decimal exponent of the first digit.
struct Digits {
  // Digits only, with no point and no sign.
  std::string digits;
  int exponent;
};

Digits shortest_digits(double x) {
  char buf[64];
  // Example: 1234.5 gives "1.2345e+03", hence digits "12345" and exponent 3.
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
  auto e = s.find('e');
  Digits d;
  for (char c : s.substr(0, e))
    if (c != '.') d.digits.push_back(c);
  // atoi accepts the explicit '+' that to_chars writes on non-negative exponents.
  d.exponent = std::atoi(std::string(s.substr(e + 1)).c_str());
  return d;
}

bool special(double x, std::string& out) {
  if (std::isnan(x)) {
    out = "NaN";
    return true;
  }
  if (std::isinf(x)) {
    out = x < 0 ? "-inf" : "inf";
    return true;
  }
  return false;
}

std::string plain_decimal(double x) {
  std::string out = std::signbit(x) ? "-" : "";
  // Zero is handled here, before shortest_digits, which expects non-zero input; signbit keeps "-0"
  // for negative zero.
  if (x == 0.0) return out + "0";
  Digits d = shortest_digits(x);
  const int n = static_cast<int>(d.digits.size());
  if (d.exponent >= 0) {
    // Example: digits "25" with exponent 3 (2500) need two appended zeros; digits "25" with
    // exponent 0 (2.5) split into "2", ".", "5".
    if (n <= d.exponent + 1) {
      out += d.digits;
      out.append(static_cast<std::size_t>(d.exponent + 1 - n), '0');
    } else {
      out += d.digits.substr(0, static_cast<std::size_t>(d.exponent + 1));
      out += '.';
      out += d.digits.substr(static_cast<std::size_t>(d.exponent + 1));
    }
  } else {
    out += "0.";
    // Example: 0.00125 has exponent −3, so two zeros follow "0." before "125".
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    out += d.digits;
  }
  return out;
}

}  // namespace

std::string format_float(double x) {
  std::string out;
  if (special(x, out)) return out;
  return plain_decimal(x);
}

std::string format_float_list_item(double x) {
  std::string out;
  if (special(x, out)) return out;
  const double a = std::fabs(x);
  if (x == 0.0 || (a >= 1e-4 && a < 1e16)) {
    out = plain_decimal(x);
    // Forces a fractional part so that list items read as floats, for example 3 becomes "3.0".
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
  }
  Digits d = shortest_digits(x);
  out.clear();
  if (std::signbit(x)) out += '-';
  // The mantissa is the first digit, then a point only when more digits follow, so 1e-5 becomes
  // "1e-5" and 2.5e20 becomes "2.5e20".
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out += d.digits.substr(1);
  }
  out += 'e';
  out += std::to_string(d.exponent);
  return out;
}

std::string format_sci3(double x) {
  std::string out;
  if (special(x, out)) return out;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3e", x);
  std::string s(buf);
  auto e = s.find('e');
  int exponent = std::atoi(s.c_str() + e + 1);
  // Rebuilds the printf exponent without sign padding or leading zeros: "2.500e-05" becomes
  // "2.500e-5" and "1.000e+00" becomes "1.000e0".
  return s.substr(0, e + 1) + std::to_string(exponent);
}

std::string format_fixed(double x, int decimals) {
  std::string out;
  if (special(x, out)) return out;
  // The first call, with no buffer, only measures the length. The extra byte holds the terminator
  // snprintf writes, and it is dropped afterwards.
  int n = std::snprintf(nullptr, 0, "%.*f", decimals, x);
  out.resize(static_cast<std::size_t>(n) + 1);
  std::snprintf(out.data(), out.size(), "%.*f", decimals, x);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string quote_string(std::string_view text) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u{";
          if (c >= 0x10) out += hex[c >> 4];
          out += hex[c & 0xf];
          out += '}';
        } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
          // C1 control characters (U+0080..U+009F), encoded as C2 80..C2 9F.
          const auto cp = static_cast<unsigned char>(text[++i]);
          out += "\\u{";
          out += hex[cp >> 4];
          out += hex[cp & 0xf];
          out += '}';
        } else {
          // Any other byte is copied unchanged, including the bytes of multi-byte UTF-8 sequences
          // outside the C1 range.
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

namespace {

std::string quote_name(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    // Only a quote and a backslash get a backslash here. Control characters pass through, unlike
    // in quote_string.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

template <class Quote>
std::string bracketed_list(const std::vector<std::string>& items, Quote quote) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += quote(items[i]);
  }
  out += ']';
  return out;
}

}  // namespace

std::string quote_string_list(const std::vector<std::string>& items) { return bracketed_list(items, quote_string); }

std::string quote_name_list(const std::vector<std::string>& names) { return bracketed_list(names, quote_name); }

}  // namespace tessaro
