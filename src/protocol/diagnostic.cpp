#include "protocol/diagnostic.hpp"

#include "platform/text.hpp"

namespace tavren::protocol {
namespace {

// The next code point of UTF-8 text and its length; U+FFFD for one byte that starts no
// valid sequence.
char32_t next_code_point(std::string_view text, size_t& length) {
  const auto decoded = platform::decode_utf8(text);
  length = decoded ? decoded->length : 1;
  return decoded ? decoded->code_point : 0xFFFD;
}

// Characters that would be invisible or move the text around in a log line.
bool is_unprintable(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

}  // namespace

void append_diagnostic(std::string& out, float value) {
  const size_t start = out.size();
  fmt::format_to(std::back_inserter(out), "{}", value);
  if (out.find_first_of(".eni", start) == std::string::npos) out += ".0";
}

// By character, not byte: a log line must not hide or reorder text, nor carry broken UTF-8.
void append_quoted(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  while (!text.empty()) {
    size_t length = 1;
    const char32_t c = next_code_point(text, length);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (is_unprintable(c) || (c == 0xFFFD && length == 1)) {
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<uint32_t>(c));
        } else {
          out.append(text.substr(0, length));
        }
    }
    text.remove_prefix(length);
  }
  out += '"';
}

}  // namespace tavren::protocol
