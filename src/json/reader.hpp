#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace tavren::json {

// The detail of every read error: the reader's message and where reading stopped
// (both counted from 1; column 0 means before the first byte of the line).
struct ReadError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;
};

// Containers that are decoded may nest this deep; skipped values have no limit.
inline constexpr std::size_t kMaxDepth = 127;

enum class Kind { Null, Boolean, Number, String, Array, Object };

// A strict pull reader over one JSON document. Every read consumes one value (or one
// token of a container) and fails with an error whose text ends in
// " at line L column C". Nothing recurses, so any nesting depth is safe.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // The kind of the next value, after whitespace; nothing is consumed.
  Result<Kind> peek_kind();
  // True when the next value is null (not consumed).
  bool next_is_null();

  Status read_null();
  Result<bool> read_bool();
  Result<std::uint64_t> read_u64() { return read_unsigned(UINT64_MAX, "u64"); }
  Result<std::uint32_t> read_u32();
  Result<std::uint16_t> read_u16();
  Result<std::string> read_string();
  // Reads and discards one value of any kind and depth; it must be well-formed.
  Status skip_value();
  // Only whitespace may follow the document.
  Status finish();

  // Token level, for records, lists, maps and choices.
  // The next byte after whitespace, not consumed; nothing at the end of input.
  std::optional<char> peek_byte();
  void bump() { ++pos_; }
  // Consumes a string token; the next byte must be its opening quotation mark.
  Result<std::string> parse_string_token();
  Status expect_colon();
  // Enters a container at the next byte (not yet consumed) or fails with
  // "recursion limit exceeded"; leave_container undoes it.
  Status enter_container();
  void leave_container() { --depth_; }

  // Errors at the last consumed byte and at the next byte.
  Error error(std::string message) const { return error_at(pos_, std::move(message)); }
  Error peek_error(std::string message) const {
    return error_at(pos_ < text_.size() ? pos_ + 1 : pos_, std::move(message));
  }
  Error error_at(std::size_t offset, std::string message) const;
  // "invalid type: {found}, expected {expected}", describing (and consuming, for a
  // scalar) the next value.
  Error invalid_type(std::string_view expected);

  std::size_t offset() const { return pos_; }
  std::string_view text() const { return text_; }

 private:
  struct Number {
    enum class Form { Unsigned, Negative, Float } form = Form::Unsigned;
    std::uint64_t magnitude = 0;  // Unsigned and Negative
    double value = 0;             // Float
  };
  // `convert` false only checks the form: a skipped number has no range.
  Result<Number> parse_number(bool convert = true);
  Result<std::uint64_t> read_unsigned(std::uint64_t max, std::string_view name);
  Status parse_literal(std::string_view rest);
  Status skip_string();
  void skip_whitespace();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
};

// Walks the elements of an array: `next` is true while another element follows it.
class ArrayCursor {
 public:
  explicit ArrayCursor(Reader& reader) : reader_(reader) {}
  // Consumes the opening bracket; fails with invalid type naming `expected` otherwise.
  Status begin(std::string_view expected);
  Result<bool> next();
  // Consumes the closing bracket; another element is "trailing characters".
  Status end();

 private:
  Reader& reader_;
  bool first_ = true;
};

// Walks the members of an object: `next_key` gives each name with the colon consumed.
class ObjectCursor {
 public:
  explicit ObjectCursor(Reader& reader) : reader_(reader) {}
  Status begin(std::string_view expected);
  Result<std::optional<std::string>> next_key();
  // Consumes the closing brace.
  Status end();
  // Where the last key ended, for errors about that key.
  std::size_t key_end() const { return key_end_; }

 private:
  Reader& reader_;
  bool first_ = true;
  std::size_t key_end_ = 0;
};

}  // namespace tavren::json
