/*
 * Builds JSON text by appending to one string as the calls come in, with no tree in between. A
 * stack with one flag per open container tells whether a comma is due, and `after_key_` ties a
 * value to the key before it. Bad UTF-8 only sets a flag along the way, so calls can be chained
 * and the error checked once, in `finish`.
 */
#include "json/writer.hpp"

#include <fmt/format.h>

#include "platform/text.hpp"

namespace tavren::json {

// JSON's own escapes: only what a JSON string may not hold raw (bad UTF-8 fails `finish`).
void append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
          out += "\\u00";
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0xF]);
        } else {
          out.push_back(c);
        }
      }
    }
  }
  out.push_back('"');
}

// Indents by the number of containers open now: two open give four spaces.
void Writer::new_line() {
  out_.push_back('\n');
  out_.append(2 * has_members_.size(), ' ');
}

// Places the separator and line break that a new array element needs; a member's value
// follows its key directly.
void Writer::before_value() {
  // `key` comes through here too, so the comma lands before the key and the value after it adds
  // nothing. For a second member "b", `key` writes the comma, and its value only clears
  // `after_key_`.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_members_.empty()) return;
  if (has_members_.back()) out_.push_back(',');
  has_members_.back() = true;
  if (layout_ == Layout::Pretty) new_line();
}

Writer& Writer::open(char bracket) {
  before_value();
  out_.push_back(bracket);
  has_members_.push_back(false);
  return *this;
}

Writer& Writer::close(char bracket) {
  // Needs an open container, as back() on an empty vector is undefined. The pop comes before the
  // line break so that the bracket lines up with the parent's level.
  bool any = has_members_.back();
  has_members_.pop_back();
  if (any && layout_ == Layout::Pretty) new_line();
  out_.push_back(bracket);
  return *this;
}

Writer& Writer::key(std::string_view name) {
  before_value();
  if (!platform::is_valid_utf8(name)) invalid_text_ = true;
  append_string(out_, name);
  out_ += layout_ == Layout::Pretty ? ": " : ":";
  after_key_ = true;
  return *this;
}

Writer& Writer::string(std::string_view text) {
  before_value();
  if (!platform::is_valid_utf8(text)) invalid_text_ = true;
  append_string(out_, text);
  return *this;
}

Writer& Writer::u64(std::uint64_t value) {
  before_value();
  fmt::format_to(std::back_inserter(out_), "{}", value);
  return *this;
}

Writer& Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

// Moves the text out, so the writer is spent afterwards.
Result<std::string> Writer::finish() && {
  if (invalid_text_) return Error("a text to be written as JSON is not valid UTF-8");
  return std::move(out_);
}

}  // namespace tavren::json
