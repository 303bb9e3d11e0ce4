#pragma once

#include <string>
#include <string_view>

namespace tavren::platform {

// The operating system's own string form: bytes on this machine, wide text on Windows.
using NativeString = std::string;

bool is_valid_utf8(std::string_view bytes);

// Decodes UTF-8, putting U+FFFD in place of every invalid sequence.
std::string utf8_lossy(std::string_view bytes);

// Trims Unicode white space at both ends of UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);

bool is_unicode_space(char32_t c);

std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b);

}  // namespace tavren::platform
