#pragma once

// The diagnostic text form of protocol values, for log fields and error messages:
//   Record { member: value, ... }, Variant(value), Some(5), None, [1, 2], "text".
// Types add an append_diagnostic overload next to their own; diagnostic(value) drives it.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "protocol/identifiers.hpp"
#include "protocol/net_address.hpp"
#include "protocol/shared_bytes.hpp"

namespace tavren::protocol {

// Printed in place of credentials and other private texts.
inline constexpr std::string_view kRedactionMark = "<redacted>";

// A text in double quotes with escapes, so that control characters cannot forge log lines.
void append_quoted(std::string& out, std::string_view text);

inline void append_diagnostic(std::string& out, const std::string& text) {
  append_quoted(out, text);
}
inline void append_diagnostic(std::string& out, bool value) {
  out += value ? "true" : "false";
}
template <std::integral T>
requires(!std::same_as<T, bool>) void append_diagnostic(std::string& out, T value) {
  fmt::format_to(std::back_inserter(out), "{}",
                 static_cast<std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t>>(value));
}
// Shortest form that reads back the same; a whole number keeps a ".0".
void append_diagnostic(std::string& out, float value);
inline void append_diagnostic(std::string& out, const SocketAddress& address) {
  out += to_string(address);
}
template <typename Tag>
void append_diagnostic(std::string& out, const Identifier<Tag>& id) {
  out += Identifier<Tag>::type_name;
  out += '(';
  append_quoted(out, id.value);
  out += ')';
}
// "<1048576 bytes>": how a byte payload prints; its contents never reach a log.
inline std::string byte_count(size_t size) {
  return fmt::format("<{} bytes>", size);
}
inline void append_diagnostic(std::string& out, const std::vector<uint8_t>& bytes) {
  out += byte_count(bytes.size());
}
inline void append_diagnostic(std::string& out, const SharedBytes& bytes) {
  out += byte_count(bytes.size());
}
template <typename A, typename B>
void append_diagnostic(std::string& out, const std::pair<A, B>& pair) {
  out += '(';
  append_diagnostic(out, pair.first);
  out += ", ";
  append_diagnostic(out, pair.second);
  out += ')';
}
template <typename T>
void append_diagnostic(std::string& out, const std::optional<T>& value) {
  if (!value) {
    out += "None";
    return;
  }
  out += "Some(";
  append_diagnostic(out, *value);
  out += ')';
}
template <typename T>
void append_diagnostic(std::string& out, const std::vector<T>& list) {
  out += '[';
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += ", ";
    append_diagnostic(out, list[i]);
  }
  out += ']';
}

// Prints "Name { a: 1, b: 2 }" member by member.
class DiagnosticRecord {
 public:
  DiagnosticRecord(std::string& out, std::string_view name) : out_(out) {
    out_ += name;
    out_ += " {";
  }
  template <typename V>
  DiagnosticRecord& member(std::string_view name, const V& value) {
    start(name);
    append_diagnostic(out_, value);
    return *this;
  }
  // A member printed as given, unquoted: redaction marks and byte counts.
  DiagnosticRecord& verbatim(std::string_view name, std::string_view text) {
    start(name);
    out_ += text;
    return *this;
  }
  void close() { out_ += first_ ? "}" : " }"; }

 private:
  void start(std::string_view name) {
    out_ += first_ ? " " : ", ";
    first_ = false;
    out_ += name;
    out_ += ": ";
  }
  std::string& out_;
  bool first_ = true;
};

// "Name(value)".
template <typename V>
void append_wrapped(std::string& out, std::string_view name, const V& value) {
  out += name;
  out += '(';
  append_diagnostic(out, value);
  out += ')';
}

template <typename T>
std::string diagnostic(const T& value) {
  std::string out;
  append_diagnostic(out, value);
  return out;
}

// The name the control messages' callers print them by; the same text as diagnostic().
template <typename T>
std::string diagnostic_text(const T& value) {
  return diagnostic(value);
}

}  // namespace tavren::protocol
