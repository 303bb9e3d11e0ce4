#include "platform/text.hpp"

#include <cstdint>

namespace tavren::platform {
namespace {

// Length of the valid UTF-8 sequence at the start of `bytes`, or 0 when it is invalid.
size_t valid_sequence_length(std::string_view bytes, char32_t* out) {
  const auto b0 = static_cast<uint8_t>(bytes[0]);
  if (b0 < 0x80) {
    *out = b0;
    return 1;
  }
  size_t length;
  char32_t min;
  char32_t value;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, min = 0x80, value = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, min = 0x800, value = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, value = b0 & 0x07;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if ((b & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *out = value;
  return length;
}

// Length of the maximal invalid prefix to replace by one U+FFFD (at least one byte).
size_t invalid_run_length(std::string_view bytes) {
  size_t i = 1;
  while (i < bytes.size() && (static_cast<uint8_t>(bytes[i]) & 0xC0) == 0x80 && i < 4)
    ++i;
  return i;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    char32_t c;
    const size_t n = valid_sequence_length(bytes, &c);
    if (n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    char32_t c;
    size_t n = valid_sequence_length(bytes, &c);
    if (n == 0) {
      n = invalid_run_length(bytes);
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.substr(0, n));
    }
    bytes.remove_prefix(n);
  }
  return out;
}

bool is_unicode_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_unicode_space(std::string_view text) {
  // Leading.
  while (!text.empty()) {
    char32_t c;
    const size_t n = valid_sequence_length(text, &c);
    if (n == 0 || !is_unicode_space(c)) break;
    text.remove_prefix(n);
  }
  // Trailing: step back over continuation bytes to the start of the last character.
  while (!text.empty()) {
    size_t start = text.size() - 1;
    while (start > 0 && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80 &&
           text.size() - start < 4) {
      --start;
    }
    char32_t c;
    const std::string_view last = text.substr(start);
    if (valid_sequence_length(last, &c) != last.size() || !is_unicode_space(c)) break;
    text.remove_suffix(last.size());
  }
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

}  // namespace tavren::platform
