/*
 * Converts line ends in one pass per form, with the LF form as the step before CR LF.
 */
#include "media/clipboard/line_ends.hpp"

namespace tavren::media {

std::string normalize_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out.push_back(text[i]);
      continue;
    }
    out.push_back('\n');
    // Skips the LF of a CR LF pair, which would otherwise give two line ends.
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

std::string to_crlf(std::string_view text) {
  const std::string normal = normalize_line_ends(text);
  std::string out;
  out.reserve(normal.size() + normal.size() / 16);
  for (const char c : normal) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

}  // namespace tavren::media
