#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace tavren::client {

// The host types at most this many characters of the clipboard.
inline constexpr size_t kMaxTypedChars = 256;

// Why a clipboard text is not typed on the host.
struct TypeTextError {
  enum class Kind { Empty, TooLong, ControlCharacter };
  Kind kind = Kind::Empty;
  size_t chars = 0;  // TooLong: the text's length in characters

  // The reason as the log line gives it.
  std::string sentence() const;
  friend bool operator==(const TypeTextError&, const TypeTextError&) = default;
};

// The text to type (the clipboard's text without its trailing line breaks), or why not.
// A control character is refused before the length is looked at.
std::variant<std::string, TypeTextError> check_typeable_text(std::string_view utf8);

// The number of Unicode scalar values; a byte that starts no valid sequence counts as one.
size_t unicode_char_count(std::string_view utf8);

}  // namespace tavren::client
