/*
 * Turns numbers and strings into readable text for error messages: floats in plain decimal,
 * strings quoted and escaped.
 */
#include "json/describe.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace tavren::json {

// Takes the shortest digits and the exponent from to_chars and places the decimal point itself.
// The sign is set aside first, so negative zero gives -0.0.
std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string sign = std::signbit(value) ? "-" : "";
  if (value == 0) return sign + "0.0";

  // Shortest scientific form: d[.ddd]e±x.
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                 std::chars_format::scientific);
  std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
  auto e = scientific.find('e');
  std::string digits;
  for (char c : scientific.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());

  std::string text;
  if (exponent >= 0) {
    auto whole = static_cast<std::size_t>(exponent) + 1;
    // 1e3 has the digit 1 and exponent 3, so whole is 4 and three zeros are added: 1000.0. For
    // 123.25 whole is 3, which splits 12325 into 123 and 25.
    if (digits.size() <= whole) {
      text = digits + std::string(whole - digits.size(), '0') + ".0";
    } else {
      text = digits.substr(0, whole) + "." + digits.substr(whole);
    }
  } else {
    // 5e-02 needs 2 - 1 = 1 zero after the point: 0.05.
    text = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  }
  return sign + text;
}

// Not JSON: an error text is for people, so it takes the `\u{7f}` form and escapes DEL too.
std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and
        // get escaped instead of copied.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace tavren::json
