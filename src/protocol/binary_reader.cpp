/*
 * Decodes values from a byte span with an error that sticks: the first failure is kept, the cursor
 * jumps to the end, and later reads return neutral values, so a caller can read a whole structure
 * and check once. Fixed blocks, texts and byte strings all pass through take(), which does the
 * bounds check. Texts are also checked as UTF-8 before a string is built.
 */
#include "protocol/binary_reader.hpp"

#include <bit>

#include "protocol/net_address.hpp"

namespace tavren::protocol {
namespace {

bool is_continuation(uint8_t b) {
  return (b & 0xC0) == 0x80;
}

// The allowed range of the second byte of a sequence led by `lead`, or {1, 0} when
// `lead` starts no sequence; the other continuation bytes are 80..BF.
struct SecondByte {
  uint8_t low, high;
};
// The narrowed ranges rule out bad code points early: E0 and F0 need a higher second byte to avoid
// overlong forms, ED stops at 9F to exclude surrogates, and F4 stops at 8F to stay within
// U+10FFFF. ED must be tested before the general E1..EF range that contains it.
SecondByte second_byte_range(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {0x80, 0xBF};
  if (lead == 0xE0) return {0xA0, 0xBF};
  if (lead == 0xED) return {0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {0x80, 0xBF};
  if (lead == 0xF0) return {0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {0x80, 0xBF};
  if (lead == 0xF4) return {0x80, 0x8F};
  return {1, 0};
}

// Meaningful only for a lead that second_byte_range() accepted; ASCII and stray continuation bytes
// would also give 2.
size_t sequence_width(uint8_t lead) {
  return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Checks UTF-8 strictly (no surrogates, no overlong forms, nothing above U+10FFFF).
// On failure gives where the bad sequence starts and how long it is (0 when the input
// ends inside it).
std::optional<DecodeError> check_utf8(const uint8_t* s, size_t n) {
  size_t i = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      // Eight ASCII bytes at a time: most texts are mostly ASCII.
      while (i + 8 <= n) {
        uint64_t word;
        std::memcpy(&word, s + i, 8);
        // The mask picks the top bit of each byte, so byte order does not matter; the loop below
        // then finds the exact non-ASCII byte.
        if (word & 0x8080808080808080ull) break;
        i += 8;
      }
      while (i < n && s[i] < 0x80)
        ++i;
      continue;
    }
    const uint8_t lead = s[i];
    const SecondByte second = second_byte_range(lead);
    if (second.low > second.high) return DecodeError::invalid_utf8(i, 1);
    const size_t width = sequence_width(lead);
    for (size_t k = 1; k < width; ++k) {
      if (i + k >= n) return DecodeError::invalid_utf8(i, 0);
      const uint8_t b = s[i + k];
      const bool fits = k == 1 ? (b >= second.low && b <= second.high) : is_continuation(b);
      // k counts the bytes that were still valid: in E2 82 41 the third byte fails at k = 2, so
      // the bad sequence is two bytes long.
      if (!fits) return DecodeError::invalid_utf8(i, static_cast<uint8_t>(k));
    }
    i += width;
  }
  return std::nullopt;
}

}  // namespace

// Later failures are often consequences of the first, so they never replace it.
void Reader::fail(DecodeError error) {
  if (!error_) error_ = error;
  pos_ = end_;
}

float Reader::f32() {
  return std::bit_cast<float>(fixed<uint32_t>());
}

bool Reader::boolean() {
  if (!ok()) return false;
  const uint8_t b = u8();
  if (b > 1) fail(DecodeError::invalid_bool(b));
  return b == 1;
}

bool Reader::tag() {
  if (!ok()) return false;
  const uint8_t b = u8();
  if (b > 1) fail(DecodeError::invalid_tag(b));
  return b == 1;
}

// Every failure returns `variants`, one past the last valid index: with 3 variants, a 3 on the
// wire sets the error and returns 3, which matches no real case.
uint32_t Reader::variant(uint32_t variants) {
  if (!ok()) return variants;
  const uint32_t n = u32();
  if (!ok()) return variants;
  if (n >= variants) {
    fail(DecodeError::invalid_variant(n, variants));
    return variants;
  }
  return n;
}

uint32_t Reader::address_family() {
  constexpr auto kFamilies = static_cast<uint32_t>(IpAddress::Family::V6) + 1;
  if (!ok()) return kFamilies;
  const uint32_t n = u32();
  if (!ok()) return kFamilies;
  if (n >= kFamilies) {
    fail(DecodeError::invalid_address_family(n));
    return kFamilies;
  }
  return n;
}

// The 64-bit length is compared before the pointer moves, so a huge length from the input cannot
// overflow the cursor. The caller chooses which error a short input gives.
const uint8_t* Reader::take(uint64_t n, DecodeError on_short) {
  if (!ok()) return nullptr;
  if (n > remaining()) {
    fail(on_short);
    return nullptr;
  }
  const uint8_t* start = pos_;
  pos_ += n;
  return start;
}

void Reader::raw(void* out, size_t n) {
  const uint8_t* p = take(n, DecodeError::unexpected_end());
  if (p) {
    std::memcpy(out, p, n);
  } else {
    std::memset(out, 0, n);
  }
}

std::string Reader::text() {
  const uint64_t n = u64();
  // A failed length read needs no check of its own, because take() returns null once an error is
  // set.
  const uint8_t* p = take(n, DecodeError::text_too_long());
  if (!p) return {};
  if (auto bad = check_utf8(p, n)) {
    fail(*bad);
    return {};
  }
  return std::string(reinterpret_cast<const char*>(p), n);
}

std::vector<uint8_t> Reader::bytes() {
  const uint64_t n = u64();
  const uint8_t* p = take(n, DecodeError::unexpected_end());
  if (!p) return {};
  return std::vector<uint8_t>(p, p + n);
}

SharedBytes Reader::shared_bytes() {
  if (!frame_) return SharedBytes(bytes());
  const uint64_t n = u64();
  const uint8_t* p = take(n, DecodeError::unexpected_end());
  if (!p) return {};
  // The offset counts from the start of the frame, so the span being read must lie inside the
  // bytes of frame_.
  return SharedBytes(frame_, static_cast<size_t>(p - frame_->data()), n);
}

}  // namespace tavren::protocol
