#include "protocol/diagnostic.hpp"

#include <fmt/format.h>

namespace tavren::protocol::diagnostic {
namespace {

// The code point of a two-byte UTF-8 sequence in the C1 control range, or 0.
unsigned c1_control(std::string_view text, std::size_t i) {
  if (i + 1 >= text.size() || static_cast<unsigned char>(text[i]) != 0xC2) return 0;
  auto second = static_cast<unsigned char>(text[i + 1]);
  return second >= 0x80 && second <= 0x9F ? second : 0;
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", c);
    } else if (auto control = c1_control(text, i)) {
      out += fmt::format("\\u{{{:x}}}", control);
      ++i;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

std::string wrapped(std::string_view name, std::string_view value) {
  return fmt::format("{}({})", name, value);
}

Record::Record(std::string_view name) : out_(name) {
  out_ += " {";
}

Record& Record::member(std::string_view name, std::string_view value) {
  out_ += first_ ? " " : ", ";
  first_ = false;
  out_ += name;
  out_ += ": ";
  out_ += value;
  return *this;
}

std::string Record::finish() {
  out_ += " }";
  return std::move(out_);
}

}  // namespace tavren::protocol::diagnostic
