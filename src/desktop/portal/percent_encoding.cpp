/*
 * Encodes text byte by byte into a URL path segment or a form body. The two differ in their
 * unescaped characters and in the space, which is "%20" in a path and "+" in a form.
 */
#include "desktop/portal/percent_encoding.hpp"

namespace tavren::desktop::portal {
namespace {

bool is_ascii_alphanumeric(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

void append_percent_byte(std::string& out, unsigned char c) {
  constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  // The byte is unsigned, so both halves index within 0 to 15. "é" is the bytes C3 A9 and becomes
  // "%C3%A9".
  out += kHex[c >> 4];
  out += kHex[c & 0xf];
}

void append_form_component(std::string& out, std::string_view text) {
  for (unsigned char c : text) {
    if (is_ascii_alphanumeric(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      append_percent_byte(out, c);
    }
  }
}

}  // namespace

std::string encode_path_segment(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (is_ascii_alphanumeric(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      append_percent_byte(out, c);
    }
  }
  return out;
}

std::string encode_form(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    // After the first pair `out` holds at least its "=", so the separator appears even when that
    // key and value are empty.
    if (!out.empty()) out += '&';
    append_form_component(out, key);
    out += '=';
    append_form_component(out, value);
  }
  return out;
}

}  // namespace tavren::desktop::portal
