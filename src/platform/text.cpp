#include "platform/text.hpp"

#include <cstdint>
#include <cstring>

namespace tavren::platform {
namespace {

bool is_continuation(uint8_t b) {
  return (b & 0xC0) == 0x80;
}

// The allowed range of the second byte of a sequence led by `lead`, or {1, 0} when
// `lead` starts no sequence; the other continuation bytes are 80..BF. The narrow ranges
// after E0, ED, F0 and F4 are what shut out overlong forms, surrogates and values above
// U+10FFFF.
struct SecondByte {
  uint8_t low, high;
};
SecondByte second_byte_range(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {0x80, 0xBF};
  if (lead == 0xE0) return {0xA0, 0xBF};
  if (lead == 0xED) return {0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {0x80, 0xBF};
  if (lead == 0xF0) return {0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {0x80, 0xBF};
  if (lead == 0xF4) return {0x80, 0x8F};
  return {1, 0};
}

size_t sequence_width(uint8_t lead) {
  return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

uint8_t byte_at(std::string_view bytes, size_t i) {
  return static_cast<uint8_t>(bytes[i]);
}

// The sequence led by the non-ASCII byte at the start of `bytes`: its width when it is
// valid, else how many of its bytes start no character (as in Utf8Fault).
struct Sequence {
  bool valid;
  size_t length;
};
Sequence check_sequence(std::string_view bytes) {
  const uint8_t lead = byte_at(bytes, 0);
  const SecondByte second = second_byte_range(lead);
  if (second.low > second.high) return {false, 1};
  const size_t width = sequence_width(lead);
  for (size_t k = 1; k < width; ++k) {
    if (k >= bytes.size()) return {false, 0};
    const uint8_t b = byte_at(bytes, k);
    const bool fits = k == 1 ? (b >= second.low && b <= second.high) : is_continuation(b);
    if (!fits) return {false, k};
  }
  return {true, width};
}

// Length of the maximal invalid prefix to replace by one U+FFFD (at least one byte).
size_t invalid_run_length(std::string_view bytes) {
  size_t i = 1;
  while (i < bytes.size() && is_continuation(byte_at(bytes, i)) && i < 4)
    ++i;
  return i;
}

}  // namespace

std::optional<Utf8Char> decode_utf8(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  const uint8_t lead = byte_at(bytes, 0);
  if (lead < 0x80) return Utf8Char{lead, 1};
  const Sequence sequence = check_sequence(bytes);
  if (!sequence.valid) return std::nullopt;
  char32_t c = lead & (0x7F >> sequence.length);
  for (size_t k = 1; k < sequence.length; ++k)
    c = (c << 6) | (byte_at(bytes, k) & 0x3F);
  return Utf8Char{c, sequence.length};
}

std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes) {
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    if (byte_at(bytes, i) < 0x80) {
      // Eight ASCII bytes at a time: most texts are mostly ASCII.
      while (i + 8 <= n) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        if (word & 0x8080808080808080ull) break;
        i += 8;
      }
      while (i < n && byte_at(bytes, i) < 0x80)
        ++i;
      continue;
    }
    const Sequence sequence = check_sequence(bytes.substr(i));
    if (!sequence.valid) return Utf8Fault{i, sequence.length};
    i += sequence.length;
  }
  return std::nullopt;
}

bool is_valid_utf8(std::string_view bytes) {
  return !find_utf8_fault(bytes).has_value();
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string utf16_lossy(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      append_utf8(out, high || low ? 0xFFFD : unit);
    }
  }
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    size_t n;
    if (const auto c = decode_utf8(bytes)) {
      n = c->length;
      out.append(bytes.substr(0, n));
    } else {
      n = invalid_run_length(bytes);
      out += "\xEF\xBF\xBD";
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
    const auto c = decode_utf8(text);
    if (!c || !is_unicode_space(c->code_point)) break;
    text.remove_prefix(c->length);
  }
  // Trailing: step back over continuation bytes to the start of the last character.
  while (!text.empty()) {
    size_t start = text.size() - 1;
    while (start > 0 && is_continuation(byte_at(text, start)) && text.size() - start < 4) {
      --start;
    }
    const std::string_view last = text.substr(start);
    const auto c = decode_utf8(last);
    if (!c || c->length != last.size() || !is_unicode_space(c->code_point)) break;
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
