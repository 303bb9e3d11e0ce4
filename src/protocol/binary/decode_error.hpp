#pragma once

#include <cstdint>
#include <string>

#include "platform/error.hpp"

namespace tavren::protocol {

// Why a fixed-width binary value could not be decoded. Small and allocation-free, so the
// decoders can carry it on their hot path; `to_error` turns it into an Error with the
// same text and the detail attached.
struct DecodeError {
  enum class Kind : uint8_t { UnexpectedEnd, InvalidBool, InvalidTag, InvalidValue, InvalidUtf8 };

  Kind kind = Kind::UnexpectedEnd;
  // InvalidBool, InvalidTag: the byte found; InvalidValue: the variant number found;
  // InvalidUtf8: the offset in the text where the invalid sequence starts.
  uint64_t found = 0;
  // InvalidValue: how many variants the choice has; 0 stands for a socket address family.
  uint32_t variants = 0;
  // InvalidUtf8: the length of the invalid sequence, 0 when the text ends inside one.
  uint8_t utf8_error_len = 0;
  // UnexpectedEnd: a text's declared length ran past the end of the buffer.
  bool text_length = false;

  static DecodeError unexpected_end() { return {}; }
  static DecodeError text_too_long() { return {Kind::UnexpectedEnd, 0, 0, 0, true}; }
  static DecodeError invalid_bool(uint8_t byte) { return {Kind::InvalidBool, byte}; }
  static DecodeError invalid_tag(uint8_t byte) { return {Kind::InvalidTag, byte}; }
  static DecodeError invalid_variant(uint32_t number, uint32_t variants) {
    return {Kind::InvalidValue, number, variants};
  }
  static DecodeError invalid_address_family(uint32_t number) {
    return {Kind::InvalidValue, number, 0};
  }
  static DecodeError invalid_utf8(uint64_t valid_up_to, uint8_t error_len) {
    return {Kind::InvalidUtf8, valid_up_to, 0, error_len};
  }

  // "io error: unexpected end of file", "invalid u8 while decoding bool, expected 0 or 1,
  // found 2", ...
  std::string message() const;
  Error to_error() const { return Error::with(*this, message()); }

  friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

}  // namespace tavren::protocol
