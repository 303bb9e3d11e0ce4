#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavren::platform {

// The operating system's own string form: bytes on this machine; on Windows its wide text as
// WTF-8 (UTF-8 that keeps an unpaired surrogate), so that text which is not valid Unicode
// stays visible as such.
using NativeString = std::string;

// UTF-8 is read strictly everywhere: no overlong forms, no surrogates, nothing above
// U+10FFFF.

// One character decoded from UTF-8: its code point and how many bytes it took.
struct Utf8Char {
  char32_t code_point;
  std::size_t length;
};

// The character at the start of `bytes`; nothing when no valid sequence starts there
// (or `bytes` is empty).
std::optional<Utf8Char> decode_utf8(std::string_view bytes);

// Where UTF-8 text first goes wrong: the bytes before `valid_up_to` are valid, and the
// `error_length` bytes from there start no character (0 when the text ends inside a
// sequence that more bytes could complete).
struct Utf8Fault {
  std::size_t valid_up_to;
  std::size_t error_length;
};

// Nothing when the whole text is valid.
std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t code_point);

// Decodes UTF-8, putting U+FFFD in place of every invalid sequence.
std::string utf8_lossy(std::string_view bytes);

// Encodes UTF-16 as UTF-8, putting U+FFFD in place of every unpaired surrogate; the unit
// after a lone high surrogate is read on its own.
std::string utf16_lossy(std::u16string_view units);

// Trims Unicode white space at both ends of UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);

bool is_unicode_space(char32_t c);

std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b);

}  // namespace tavren::platform
