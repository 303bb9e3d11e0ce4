#include "platform/win32/wide.hpp"

#include <cstdint>

namespace tavren::platform::win32 {
namespace {

bool is_high_surrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(char32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// One WTF-8 sequence at the start of `bytes`: a lenient decode that also takes encoded
// surrogates; a byte that starts nothing stands for U+FFFD.
char32_t next_code_point(std::string_view& bytes) {
  const auto lead = static_cast<uint8_t>(bytes[0]);
  size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || length > bytes.size()) {
    bytes.remove_prefix(1);
    return 0xFFFD;
  }
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<uint8_t>(bytes[i]);
    if ((next & 0xC0) != 0x80) {
      bytes.remove_prefix(1);
      return 0xFFFD;
    }
    c = (c << 6) | (next & 0x3F);
  }
  bytes.remove_prefix(length);
  return c > 0x10FFFF ? 0xFFFD : c;
}

}  // namespace

NativeString from_wide(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    char32_t unit = static_cast<char16_t>(wide[i]);
    if (is_high_surrogate(unit) && i + 1 < wide.size() &&
        is_low_surrogate(static_cast<char16_t>(wide[i + 1]))) {
      const char32_t low = static_cast<char16_t>(wide[++i]);
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    // UTF-8 arithmetic, which gives a lone surrogate its own three bytes.
    append_utf8(out, unit);
  }
  return out;
}

std::wstring to_wide(std::string_view wtf8) {
  std::wstring out;
  out.reserve(wtf8.size());
  while (!wtf8.empty()) {
    const char32_t c = next_code_point(wtf8);
    if (c >= 0x10000) {
      out.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(c));
    }
  }
  return out;
}

}  // namespace tavren::platform::win32
