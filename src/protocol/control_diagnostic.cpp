/*
 * Builds the control messages' diagnostic text by appending to a string; a Record takes its
 * members in call order until finish closes it.
 */
#include "protocol/control_diagnostic.hpp"

#include <fmt/format.h>

#include "protocol/diagnostic.hpp"

namespace tavren::protocol::diag {

std::string quoted(std::string_view text) {
  std::string out;
  append_quoted(out, text);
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

// Moves the text out, so call it once, last. Without members the result is "Name { }".
std::string Record::finish() {
  out_ += " }";
  return std::move(out_);
}

}  // namespace tavren::protocol::diag
