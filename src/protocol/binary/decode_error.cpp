/*
 * Turns a DecodeError into text: message() picks the wording by kind and reads the other fields as
 * that kind defines them, so `found` is a byte, a variant number or a text offset.
 */
#include "protocol/binary/decode_error.hpp"

#include <fmt/format.h>

namespace tavren::protocol {
namespace {

std::string utf8_error_text(uint64_t valid_up_to, uint8_t error_len) {
  if (error_len == 0)
    return fmt::format("incomplete utf-8 byte sequence from index {}", valid_up_to);
  return fmt::format("invalid utf-8 sequence of {} bytes from index {}", error_len, valid_up_to);
}

std::string expectation(uint32_t variants) {
  // No count is printed for an address family, which invalid_address_family() marks with 0.
  if (variants == 0) return "`V4` or `V6`";
  return fmt::format("variant index 0 <= i < {}", variants);
}

}  // namespace

std::string DecodeError::message() const {
  switch (kind) {
    case Kind::UnexpectedEnd:
      return text_length ? "io error: " : "io error: unexpected end of file";
    case Kind::InvalidBool:
      return fmt::format("invalid u8 while decoding bool, expected 0 or 1, found {}", found);
    case Kind::InvalidTag:
      return fmt::format("tag for enum is not valid, found {}", found);
    case Kind::InvalidValue:
      return fmt::format("invalid value: integer `{}`, expected {}", found, expectation(variants));
    case Kind::InvalidUtf8:
      return "string is not valid utf8: " + utf8_error_text(found, utf8_error_len);
  }
  // Reached when kind holds none of the enumerators; without a default case, compilers can warn
  // about a new Kind left out above.
  return {};
}

}  // namespace tavren::protocol
