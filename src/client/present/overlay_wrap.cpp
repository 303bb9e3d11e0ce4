/*
 * Breaks overlay text into lines and works out from a pixel width how many cells a line may hold.
 * Lengths are counted in UTF-8 characters but cuts are byte offsets that fall at the start of a
 * character.
 */
#include "client/present/overlay_wrap.hpp"

#include <algorithm>

namespace tavren::client {
namespace {

// The overlay's cell and its margins on both sides (render_overlay_text).
constexpr uint32_t kCellWidth = 12;
constexpr uint32_t kMargins = 12;

bool continues_a_character(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Where the line that starts at `start` ends at the latest: after `columns` characters.
std::size_t after_columns(std::string_view text, std::size_t start, std::size_t columns) {
  std::size_t at = start;
  for (std::size_t taken = 0; at < text.size() && taken < columns; ++taken) {
    ++at;
    while (at < text.size() && continues_a_character(text[at]))
      ++at;
  }
  return at;
}

}  // namespace

std::size_t overlay_columns(uint32_t width_px) {
  // A width of 100 gives (100 - 12) / 12 = 7; the test keeps the unsigned subtraction from
  // wrapping.
  return width_px > kMargins ? (width_px - kMargins) / kCellWidth : 0;
}

std::vector<std::string> wrap_overlay_text(std::string_view text, std::size_t columns) {
  // With zero columns a line could end where it starts and the loop would not advance.
  columns = std::max<std::size_t>(columns, 1);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (text.size() - start > 0) {
    std::size_t end = after_columns(text, start, columns);
    std::size_t next = end;
    if (end < text.size()) {
      if (text[end] == ' ') {
        // "hello world" at 8 columns ends at byte 8, so the blank at 5 cuts it and the next line
        // starts at 6.
        next = end + 1;
      } else if (const std::size_t blank = text.rfind(' ', end - 1);
                 blank != std::string_view::npos && blank > start) {
        end = blank;
        next = blank + 1;
      }
    }
    lines.emplace_back(text.substr(start, end - start));
    start = next;
  }
  return lines;
}

}  // namespace tavren::client
