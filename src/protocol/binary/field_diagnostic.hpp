#pragma once

// The diagnostic form of every type with a field list (binary_fields.hpp): records as
// "Name { a: 1, b: 2 }", wrappers as "Name(value)", records without fields as "Name",
// choices as their member; secret fields as the redaction mark, byte strings as their size.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "protocol/binary/binary_fields.hpp"
#include "protocol/diagnostic.hpp"

namespace tavren::protocol {

template <NamedEnum E>
void append_diagnostic(std::string& out, E value) {
  out += enumerator_name(value);
}

// Stands for a secret field's value: prints as the redaction mark.
struct Redacted {};
inline void append_diagnostic(std::string& out, Redacted) {
  out += kRedactionMark;
}

template <Described T>
void append_diagnostic(std::string& out, const T& value);

class FieldPrinter {
 public:
  explicit FieldPrinter(std::string& out) : out_(out) {}

  void record(std::string_view name) { name_ = name; }
  void wrapper(std::string_view name) {
    name_ = name;
    wrapped_ = true;
  }
  template <typename M>
  void operator()(std::string_view field, const M& member) {
    if (wrapped_) return append_wrapped(out_, name_, member);
    if (!record_) record_.emplace(out_, name_);
    record_->member(field, member);
  }
  template <typename M>
  void secret(std::string_view field, const M&) {
    (*this)(field, Redacted{});
  }
  template <typename V, typename U = Unheld<>>
  void choice(const V& variant, U = {}) {
    std::visit([this](const auto& member) { append_diagnostic(out_, member); }, variant);
  }

  void finish() {
    if (record_) {
      record_->close();
    } else if (!wrapped_) {
      out_ += name_;
    }
  }

 private:
  std::string& out_;
  std::string_view name_;
  bool wrapped_ = false;
  std::optional<DiagnosticRecord> record_;
};

template <Described T>
void append_diagnostic(std::string& out, const T& value) {
  FieldPrinter printer(out);
  fields(printer, value);
  printer.finish();
}

}  // namespace tavren::protocol
