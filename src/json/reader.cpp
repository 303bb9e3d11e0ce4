/*
 * Reads JSON directly from a text, moving one position forward without building a tree. Callers
 * ask for the type they expect, and any other value becomes an error that says what was found,
 * with line and column. ArrayCursor and ObjectCursor walk containers on the same Reader: begin,
 * then next or next_key before each element, whose value must be read or skipped before the
 * following call, and finally end. begin raises the Reader's depth and end lowers it. A failed
 * read does not rewind the position.
 */
#include "json/reader.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "json/describe.hpp"
#include "platform/text.hpp"

namespace tavren::json {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Accepts both letter cases; -1 marks a character that is not a hex digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Error Reader::error_at(std::size_t offset, std::string message) const {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::size_t column = offset - line_start;
  // Must be formatted before the next line moves message away.
  std::string text = fmt::format("{} at line {} column {}", message, line, column);
  return Error::with(ReadError{std::move(message), line, column}, std::move(text));
}

// Only the four whitespace characters JSON allows; anything else is left for the caller to judge.
void Reader::skip_whitespace() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

// Consumes the whitespace but not the byte it returns, so afterwards pos_ is on that byte and a
// caller can bump over it.
std::optional<char> Reader::peek_byte() {
  skip_whitespace();
  if (pos_ >= text_.size()) return std::nullopt;
  return text_[pos_];
}

// Judges by the first byte alone, so a misspelt literal is found only when the value is read.
Result<Kind> Reader::peek_kind() {
  auto c = peek_byte();
  if (!c) return peek_error("EOF while parsing a value");
  switch (*c) {
    case 'n':
      return Kind::Null;
    case 't':
    case 'f':
      return Kind::Boolean;
    case '"':
      return Kind::String;
    case '[':
      return Kind::Array;
    case '{':
      return Kind::Object;
    default:
      if (*c == '-' || is_digit(*c)) return Kind::Number;
      return peek_error("expected value");
  }
}

// Sees only the n; read_null checks the rest of the word.
bool Reader::next_is_null() {
  auto c = peek_byte();
  return c && *c == 'n';
}

// Takes what remains after the first letter, which the caller has consumed. A wrong byte is
// consumed before the error is made. What follows the word is not checked here: the x of nullx is
// left for the next call.
Status Reader::parse_literal(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= text_.size()) return error("EOF while parsing a value");
    if (text_[pos_++] != expected) return error("expected ident");
  }
  return success();
}

Status Reader::read_null() {
  auto c = peek_byte();
  if (c && *c == 'n') {
    bump();
    return parse_literal("ull");
  }
  return invalid_type("unit");
}

Result<bool> Reader::read_bool() {
  auto c = peek_byte();
  if (c && *c == 't') {
    bump();
    TAVREN_RETURN_IF_ERROR(parse_literal("rue"));
    return true;
  }
  if (c && *c == 'f') {
    bump();
    TAVREN_RETURN_IF_ERROR(parse_literal("alse"));
    return false;
  }
  return invalid_type("a boolean");
}

Result<std::string> Reader::read_string() {
  auto c = peek_byte();
  if (c && *c == '"') return parse_string_token();
  return invalid_type("a string");
}

// read_unsigned has already refused anything above the maximum, so the cast loses nothing.
Result<std::uint32_t> Reader::read_u32() {
  TAVREN_ASSIGN_OR_RETURN(auto value, read_unsigned(UINT32_MAX, "u32"));
  return static_cast<std::uint32_t>(value);
}

Result<std::uint16_t> Reader::read_u16() {
  TAVREN_ASSIGN_OR_RETURN(auto value, read_unsigned(UINT16_MAX, "u16"));
  return static_cast<std::uint16_t>(value);
}

// The number is parsed in full before it is judged, so the error can quote it: 70000 for a u16 is
// an invalid value, as is -1. 5.0 and 1e3 are refused as floating point although they are whole
// numbers. name only serves the error text.
Result<std::uint64_t> Reader::read_unsigned(std::uint64_t max, std::string_view name) {
  auto c = peek_byte();
  if (!c) return peek_error("EOF while parsing a value");
  if (*c != '-' && !is_digit(*c)) return invalid_type(name);
  TAVREN_ASSIGN_OR_RETURN(auto number, parse_number());
  switch (number.form) {
    case Number::Form::Unsigned:
      if (number.magnitude > max) {
        return error(
            fmt::format("invalid value: integer `{}`, expected {}", number.magnitude, name));
      }
      return number.magnitude;
    case Number::Form::Negative:
      return error(
          fmt::format("invalid value: integer `-{}`, expected {}", number.magnitude, name));
    case Number::Form::Float:
      break;
  }
  return error(fmt::format("invalid type: floating point `{}`, expected {}",
                           float_text(number.value), name));
}

// Integers that fit 64 bits stay exact; a fraction, an exponent or a larger integer is
// read as a floating-point number, as the mismatch errors show it.
Result<Reader::Number> Reader::parse_number(bool convert) {
  // Callers have seen a minus sign or a digit at pos_, so the first byte can be read without an
  // end check.
  std::size_t start = pos_;
  bool negative = false;
  if (text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (pos_ >= text_.size()) return error("EOF while parsing a value");
  char first = text_[pos_++];
  if (!is_digit(first)) return error("invalid number");

  bool exact = true;
  std::uint64_t magnitude = static_cast<std::uint64_t>(first - '0');
  // A leading zero must stand alone: 0 and 0.5 pass, 01 does not.
  if (first == '0') {
    if (pos_ < text_.size() && is_digit(text_[pos_])) return peek_error("invalid number");
  } else {
    while (pos_ < text_.size() && is_digit(text_[pos_])) {
      auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      // Tests whether the next step would exceed UINT64_MAX without computing it: after
      // 1844674407370955161 the digit 5 still fits and 6 does not. From then on digits are only
      // passed over, and the value comes from the token further down.
      if (exact && magnitude > (UINT64_MAX - digit) / 10) exact = false;
      if (exact) magnitude = magnitude * 10 + digit;
      ++pos_;
    }
  }

  bool fraction_or_exponent = false;
  if (pos_ < text_.size() && text_[pos_] == '.') {
    fraction_or_exponent = true;
    ++pos_;
    if (pos_ >= text_.size()) return peek_error("EOF while parsing a value");
    if (!is_digit(text_[pos_])) return peek_error("invalid number");
    while (pos_ < text_.size() && is_digit(text_[pos_]))
      ++pos_;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    fraction_or_exponent = true;
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= text_.size()) return error("EOF while parsing a value");
    if (!is_digit(text_[pos_++])) return error("invalid number");
    while (pos_ < text_.size() && is_digit(text_[pos_]))
      ++pos_;
  }

  Number number;
  // When skipping, only the grammar counts: the returned Number carries no value, and 1e999 passes
  // although converting it would fail.
  if (!convert) return number;
  if (exact && !fraction_or_exponent) {
    if (!negative) {
      number.magnitude = magnitude;
      return number;
    }
    // Negative integers stay exact down to -2^63. Lower ones become floating point, and so does
    // -0, whose sign a zero magnitude could not show.
    if (magnitude != 0 && magnitude <= (std::uint64_t{1} << 63)) {
      number.form = Number::Form::Negative;
      number.magnitude = magnitude;
      return number;
    }
  }
  // strtod needs a terminated string, which a slice of the text is not, hence the copy.
  std::string token(text_.substr(start, pos_ - start));
  errno = 0;
  double value = std::strtod(token.c_str(), nullptr);
  // Too large a number, such as 1e999, converts to infinity and is refused; one too small to
  // represent becomes zero and is accepted.
  if (std::isinf(value)) return error("number out of range");
  number.form = Number::Form::Float;
  number.value = value;
  return number;
}

// Decodes a string from its opening quotation mark, which the caller must have seen, to just past
// the closing one. Runs without escapes are copied in one piece from raw_start; escapes are
// decoded one by one in between.
Result<std::string> Reader::parse_string_token() {
  ++pos_;  // the opening quotation mark
  std::string out;
  std::size_t raw_start = pos_;
  auto flush_raw = [&](std::size_t end) { out.append(text_.substr(raw_start, end - raw_start)); };
  while (true) {
    if (pos_ >= text_.size()) return error("EOF while parsing a string");
    char c = text_[pos_];
    if (c == '"') {
      flush_raw(pos_);
      ++pos_;
      break;
    }
    // Compared as unsigned, since with a signed char the bytes of non-ASCII text would look like
    // control characters.
    if (static_cast<unsigned char>(c) < 0x20) {
      ++pos_;
      return error("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (c != '\\') {
      ++pos_;
      continue;
    }
    // The plain run before the backslash has to go out first to keep the text in order.
    flush_raw(pos_);
    ++pos_;
    if (pos_ >= text_.size()) return error("EOF while parsing a string");
    char escape = text_[pos_++];
    switch (escape) {
      case '"':
      case '\\':
      case '/':
        out.push_back(escape);
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        auto read_hex4 = [&]() -> Result<char32_t> {
          char32_t unit = 0;
          for (int i = 0; i < 4; ++i) {
            if (pos_ >= text_.size()) return error("EOF while parsing a string");
            int v = hex_value(text_[pos_++]);
            if (v < 0) return error("invalid escape");
            unit = unit * 16 + static_cast<char32_t>(v);
          }
          return unit;
        };
        TAVREN_ASSIGN_OR_RETURN(auto unit, read_hex4());
        char32_t code = unit;
        if (code >= 0xDC00 && code <= 0xDFFF) return error("lone leading surrogate in hex escape");
        if (code >= 0xD800 && code <= 0xDBFF) {
          if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
            return error("unexpected end of hex escape");
          }
          pos_ += 2;
          TAVREN_ASSIGN_OR_RETURN(auto low, read_hex4());
          if (low < 0xDC00 || low > 0xDFFF) return error("lone leading surrogate in hex escape");
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        platform::append_utf8(out, code);
        break;
      }
      default:
        return error("invalid escape");
    }
    // The next plain run starts after the escape; otherwise the escape's own characters would be
    // copied with it.
    raw_start = pos_;
  }
  // Plain runs were copied without a look at their encoding, so the finished text is checked as a
  // whole.
  if (!platform::is_valid_utf8(out)) return error("invalid unicode code point");
  return out;
}

// Decodes the string and drops the result, so a skipped string must be as well formed as one that
// is read.
Status Reader::skip_string() {
  TAVREN_RETURN_IF_ERROR(parse_string_token());
  return success();
}

Status Reader::expect_colon() {
  auto c = peek_byte();
  if (!c) return peek_error("EOF while parsing an object");
  if (*c != ':') return peek_error("expected `:`");
  bump();
  return success();
}

// Checks before raising the depth, so a refused container leaves depth_ as it was.
Status Reader::enter_container() {
  if (depth_ + 1 > kMaxDepth) return peek_error("recursion limit exceeded");
  ++depth_;
  return success();
}

// Scalars are consumed so that the message can quote them, as in: invalid type: string "a",
// expected u32. If the scalar itself is malformed, its syntax error is returned instead of the
// mismatch. Arrays and objects are only named, neither entered nor skipped.
Error Reader::invalid_type(std::string_view expected) {
  auto c = peek_byte();
  if (!c) return peek_error("EOF while parsing a value");
  std::string found;
  switch (*c) {
    case 'n':
      bump();
      TAVREN_RETURN_IF_ERROR(parse_literal("ull"));
      found = "null";
      break;
    case 't':
    case 'f': {
      TAVREN_ASSIGN_OR_RETURN(auto value, read_bool());
      found = value ? "boolean `true`" : "boolean `false`";
      break;
    }
    case '"': {
      TAVREN_ASSIGN_OR_RETURN(auto text, parse_string_token());
      found = "string " + quoted_text(text);
      break;
    }
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default: {
      if (*c != '-' && !is_digit(*c)) return peek_error("expected value");
      TAVREN_ASSIGN_OR_RETURN(auto number, parse_number());
      switch (number.form) {
        case Number::Form::Unsigned:
          found = fmt::format("integer `{}`", number.magnitude);
          break;
        case Number::Form::Negative:
          found = fmt::format("integer `-{}`", number.magnitude);
          break;
        case Number::Form::Float:
          found = fmt::format("floating point `{}`", float_text(number.value));
          break;
      }
    }
  }
  return error(fmt::format("invalid type: {}, expected {}", found, expected));
}

// Iterative: the enclosing containers live on a heap stack, so an ignored value of any
// depth cannot overflow the call stack.
Status Reader::skip_value() {
  // True for an object and false for an array, the innermost last. kMaxDepth is not applied on
  // this path.
  std::vector<bool> in_object;  // one entry per open container
  while (true) {
    // One value.
    auto c = peek_byte();
    if (!c) return peek_error("EOF while parsing a value");
    // Set when a non-empty container was entered: its first element must be read before looking
    // for a comma or a closing bracket.
    bool opened = false;
    switch (*c) {
      case '[':
        bump();
        // An empty container is complete at once and never goes on the stack.
        if (auto n = peek_byte(); n && *n == ']') {
          bump();
        } else {
          in_object.push_back(false);
          opened = true;
        }
        break;
      case '{': {
        bump();
        auto n = peek_byte();
        if (n && *n == '}') {
          bump();
          break;
        }
        if (!n) return peek_error("EOF while parsing an object");
        if (*n != '"') return peek_error("key must be a string");
        // The key and its colon are consumed here, and again after each comma below, so that every
        // turn of the outer loop starts at a value.
        TAVREN_RETURN_IF_ERROR(skip_string());
        TAVREN_RETURN_IF_ERROR(expect_colon());
        in_object.push_back(true);
        opened = true;
        break;
      }
      case '"':
        TAVREN_RETURN_IF_ERROR(skip_string());
        break;
      case 'n':
        bump();
        TAVREN_RETURN_IF_ERROR(parse_literal("ull"));
        break;
      case 't':
        bump();
        TAVREN_RETURN_IF_ERROR(parse_literal("rue"));
        break;
      case 'f':
        bump();
        TAVREN_RETURN_IF_ERROR(parse_literal("alse"));
        break;
      default: {
        if (*c != '-' && !is_digit(*c)) return peek_error("expected value");
        TAVREN_RETURN_IF_ERROR(parse_number(false));
      }
    }
    if (opened) continue;

    // After a value: close containers until one wants another element.
    while (true) {
      // With nothing left open the requested value is complete, and what follows it stays unread.
      // In [1,{"a":2}] the closing brace after 2 pops the object, the bracket pops the array, and
      // this line then returns.
      if (in_object.empty()) return success();
      auto n = peek_byte();
      bool object = in_object.back();
      if (!n)
        return peek_error(object ? "EOF while parsing an object" : "EOF while parsing a list");
      if (*n == (object ? '}' : ']')) {
        bump();
        // The closed container is itself a finished value, so the loop goes on with its parent.
        in_object.pop_back();
        continue;
      }
      if (*n != ',') return peek_error(object ? "expected `,` or `}`" : "expected `,` or `]`");
      bump();
      auto after = peek_byte();
      if (after && *after == (object ? '}' : ']')) return peek_error("trailing comma");
      if (object) {
        if (!after) return peek_error("EOF while parsing an object");
        if (*after != '"') return peek_error("key must be a string");
        TAVREN_RETURN_IF_ERROR(skip_string());
        TAVREN_RETURN_IF_ERROR(expect_colon());
      }
      break;
    }
  }
}

// To be called after the document's value: only whitespace may remain.
Status Reader::finish() {
  if (peek_byte()) return peek_error("trailing characters");
  return success();
}

Status ArrayCursor::begin(std::string_view expected) {
  auto c = reader_.peek_byte();
  if (!c || *c != '[') return reader_.invalid_type(expected);
  // Done while the position is still on the bracket, so a refusal for depth points there.
  TAVREN_RETURN_IF_ERROR(reader_.enter_container());
  reader_.bump();
  return success();
}

// Returns true when an element is to be read and false at the closing bracket, which is left for
// end to consume. For [1,2] the answers are true, true, false. The first call expects no comma.
Result<bool> ArrayCursor::next() {
  auto c = reader_.peek_byte();
  if (!c) return reader_.peek_error("EOF while parsing a list");
  if (*c == ']') return false;
  if (first_) {
    first_ = false;
    return true;
  }
  if (*c != ',') return reader_.peek_error("expected `,` or `]`");
  reader_.bump();
  auto after = reader_.peek_byte();
  if (!after) return reader_.peek_error("EOF while parsing a value");
  if (*after == ']') return reader_.peek_error("trailing comma");
  return true;
}

// Also catches a caller that stopped before next returned false: a remaining element is reported
// as trailing characters. The depth is lowered only when the bracket is really there.
Status ArrayCursor::end() {
  auto c = reader_.peek_byte();
  if (!c) return reader_.peek_error("EOF while parsing a list");
  if (*c == ']') {
    reader_.bump();
    reader_.leave_container();
    return success();
  }
  if (*c == ',') {
    reader_.bump();
    auto after = reader_.peek_byte();
    if (after && *after == ']') return reader_.peek_error("trailing comma");
  }
  return reader_.peek_error("trailing characters");
}

Status ObjectCursor::begin(std::string_view expected) {
  auto c = reader_.peek_byte();
  if (!c || *c != '{') return reader_.invalid_type(expected);
  TAVREN_RETURN_IF_ERROR(reader_.enter_container());
  reader_.bump();
  return success();
}

// Returns the next key with the position just after its colon, ready for the value, or an empty
// optional at the closing brace, which end consumes. Repeated keys are returned as they come.
Result<std::optional<std::string>> ObjectCursor::next_key() {
  auto c = reader_.peek_byte();
  if (!c) return reader_.peek_error("EOF while parsing an object");
  if (*c == '}') return std::optional<std::string>{};
  if (!first_) {
    if (*c != ',') return reader_.peek_error("expected `,` or `}`");
    reader_.bump();
    // c becomes the byte after the comma, so the check for a quotation mark below serves the first
    // key and later ones alike.
    c = reader_.peek_byte();
    if (!c) return reader_.peek_error("EOF while parsing a value");
    if (*c == '}') return reader_.peek_error("trailing comma");
  }
  first_ = false;
  if (*c != '"') return reader_.peek_error("key must be a string");
  TAVREN_ASSIGN_OR_RETURN(auto key, reader_.parse_string_token());
  // Taken before the colon is read, so it marks the spot right behind the key's closing quotation
  // mark.
  key_end_ = reader_.offset();
  TAVREN_RETURN_IF_ERROR(reader_.expect_colon());
  return std::optional<std::string>(std::move(key));
}

// Any byte but the closing brace is an error, so the caller must first have gone through all the
// keys.
Status ObjectCursor::end() {
  auto c = reader_.peek_byte();
  if (!c) return reader_.peek_error("EOF while parsing an object");
  if (*c != '}') return reader_.peek_error("trailing characters");
  reader_.bump();
  reader_.leave_container();
  return success();
}

}  // namespace tavren::json
