/*
 * Checks byte by byte, without regard to the locale, whether text may stand in an HTTP request's
 * method, header names or header values.
 */
#include "desktop/portal/http_tokens.hpp"

namespace tavren::desktop::portal {

bool is_http_token(std::string_view text) {
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  if (text.empty()) return false;
  for (char c : text) {
    const bool alphanumeric =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alphanumeric && kSymbols.find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool is_valid_header_value(std::string_view value) {
  // Unsigned, because where char is signed a byte such as 0xC3 would be negative and count as a
  // control character. An empty value passes.
  for (unsigned char c : value) {
    if ((c <= 0x1f && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

}  // namespace tavren::desktop::portal
