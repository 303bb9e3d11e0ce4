#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/diagnostic.hpp"

namespace tavren::protocol {

// The diagnostic text form that log events and error messages show protocol values in.
// Each control message type offers `diagnostic_text(value)`; these are the building blocks.
namespace diag {

// Printed in place of a credential's text.
inline constexpr std::string_view kRedacted = kRedactionMark;

// A text in double quotes: quote and backslash escaped, \t \n \r \0, and other control
// characters as \u{hex}.
std::string quoted(std::string_view text);

// "Name(value)".
std::string wrapped(std::string_view name, std::string_view value);

// "None" or "Some(value)", the value printed by `print`.
template <typename T, typename Print>
std::string optional(const std::optional<T>& value, Print print) {
  return value ? wrapped("Some", print(*value)) : std::string("None");
}

// "[a, b]", each element printed by `print`; "[]" when empty.
template <typename T, typename Print>
std::string list(const std::vector<T>& values, Print print) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += print(values[i]);
  }
  out += "]";
  return out;
}

// "Name { a: 1, b: true }", built member by member with values already printed.
class Record {
 public:
  explicit Record(std::string_view name);
  Record& member(std::string_view name, std::string_view value);
  std::string finish();

 private:
  std::string out_;
  bool first_ = true;
};

}  // namespace diag
}  // namespace tavren::protocol
