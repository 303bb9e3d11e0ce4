#include "client/input/typeable_text.hpp"

#include <fmt/format.h>

#include "platform/text.hpp"

namespace tavren::client {
namespace {

// Calls `each` with every character's code point; a byte that starts no valid sequence
// is one character of its own, with no code point.
template <typename Each>
void for_each_char(std::string_view utf8, Each each) {
  while (!utf8.empty()) {
    const auto decoded = platform::decode_utf8(utf8);
    if (!each(decoded ? std::optional(decoded->code_point) : std::nullopt)) return;
    utf8.remove_prefix(decoded ? decoded->length : 1);
  }
}

// C0 controls, DEL and the C1 controls: each would submit, move or break the host's field.
bool is_typing_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool has_control_character(std::string_view utf8) {
  bool found = false;
  for_each_char(utf8, [&](std::optional<char32_t> c) {
    found = c && is_typing_control(*c);
    return !found;
  });
  return found;
}

std::string_view trim_trailing_breaks(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

}  // namespace

std::string TypeTextError::sentence() const {
  switch (kind) {
    case Kind::Empty:
      return "the clipboard has no text to type";
    case Kind::TooLong:
      return fmt::format("the clipboard holds {} characters; at most {} can be typed", chars,
                         kMaxTypedChars);
    case Kind::ControlCharacter:
      return "the clipboard holds a line break, a tab or another control character, which "
             "would submit or leave the field half way; only a single line can be typed";
  }
  return "the clipboard text cannot be typed";
}

size_t unicode_char_count(std::string_view utf8) {
  size_t count = 0;
  for_each_char(utf8, [&](std::optional<char32_t>) {
    ++count;
    return true;
  });
  return count;
}

std::variant<std::string, TypeTextError> check_typeable_text(std::string_view utf8) {
  const std::string_view text = trim_trailing_breaks(utf8);
  if (text.empty()) return TypeTextError{TypeTextError::Kind::Empty};
  if (has_control_character(text)) return TypeTextError{TypeTextError::Kind::ControlCharacter};
  if (const size_t chars = unicode_char_count(text); chars > kMaxTypedChars)
    return TypeTextError{TypeTextError::Kind::TooLong, chars};
  return std::string(text);
}

}  // namespace tavren::client
