#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace tavren::json {

enum class Layout {
  Compact,  // no whitespace at all: control messages
  Pretty,   // one member per line, two spaces per level: files people may read
};

// Writes JSON straight from the caller's values, in the order they are given.
class Writer {
 public:
  explicit Writer(Layout layout = Layout::Compact) : layout_(layout) {}

  Writer& begin_object() { return open('{'); }
  Writer& end_object() { return close('}'); }
  Writer& begin_array() { return open('['); }
  Writer& end_array() { return close(']'); }
  // A member's name; its value is written next.
  Writer& key(std::string_view name);

  Writer& string(std::string_view text);
  Writer& u64(std::uint64_t value);
  Writer& boolean(bool value);
  Writer& null();
  template <typename T, typename Write>
  Writer& optional(const std::optional<T>& value, Write write) {
    if (!value) return null();
    write(*this, *value);
    return *this;
  }

  // The document; an error when a text given to `string` or `key` was not UTF-8.
  Result<std::string> finish() &&;
  const std::string& text() const { return out_; }

 private:
  Writer& open(char bracket);
  Writer& close(char bracket);
  void before_value();
  void new_line();

  Layout layout_;
  std::string out_;
  std::vector<bool> has_members_;  // per open container
  bool after_key_ = false;
  bool invalid_text_ = false;
};

// Appends `text` as a JSON string: quotation mark and backslash escaped, \b \t \n \f \r,
// other characters below U+0020 as \u00xx, everything else unchanged.
void append_string(std::string& out, std::string_view text);

}  // namespace tavren::json
