#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/binary/binary.hpp"

namespace tavren::protocol::testing {

// "07 00 01" -> {7, 0, 1}.
inline std::vector<uint8_t> hex(std::string_view text) {
  std::vector<uint8_t> bytes;
  std::string digits;
  for (char c : text) {
    if (c == ' ') continue;
    digits += c;
    if (digits.size() == 2) {
      bytes.push_back(static_cast<uint8_t>(std::stoul(digits, nullptr, 16)));
      digits.clear();
    }
  }
  return bytes;
}

// The error text of a failed decode, or "decoded" when it succeeded.
template <typename T>
std::string decode_failure(const std::vector<uint8_t>& bytes) {
  auto result = decode<T>(std::span<const uint8_t>(bytes));
  return result.ok() ? "decoded" : result.error().message();
}

// Size pass equals write pass, the value survives a round trip, and every proper prefix
// of the encoding is refused.
template <typename T>
void expect_round_trip(const T& value) {
  const std::vector<uint8_t> bytes = encode(value);
  EXPECT_EQ(encoded_size(value), bytes.size());
  EXPECT_EQ(bytes.capacity(), bytes.size()) << "the write pass grew the buffer";
  auto decoded = decode<T>(std::span<const uint8_t>(bytes));
  ASSERT_TRUE(decoded) << decoded.error().message();
  EXPECT_TRUE(*decoded == value);
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    auto truncated = decode<T>(std::span<const uint8_t>(bytes.data(), cut));
    ASSERT_FALSE(truncated) << "prefix of " << cut << " bytes decoded";
    const DecodeError* error = truncated.error().template find<DecodeError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind, DecodeError::Kind::UnexpectedEnd) << cut;
  }
}

}  // namespace tavren::protocol::testing
