/*
 * Out-of-line reads of the wire decoder. A declared length goes through take(), which compares it
 * with the bytes left before the cursor moves; number reads do the same in fixed(). Both report to
 * fail(), which keeps the first error and uses up the input, so a caller can test ok() after a run
 * of reads.
 */
#include "protocol/binary/binary_reader.hpp"

#include <bit>

#include "platform/text.hpp"
#include "protocol/net_address.hpp"

namespace tavren::protocol {
namespace {

// On failure gives where the bad sequence starts and how long it is (0 when the input
// ends inside it).
std::optional<DecodeError> check_utf8(const uint8_t* s, size_t n) {
  const auto fault = platform::find_utf8_fault({reinterpret_cast<const char*>(s), n});
  if (!fault) return std::nullopt;
  return DecodeError::invalid_utf8(fault->valid_up_to, static_cast<uint8_t>(fault->error_length));
}

}  // namespace

void Reader::fail(DecodeError error) {
  // With pos_ at end_, remaining() is 0, so later numbers fail in fixed() and come back as 0
  // without replacing this error.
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

uint32_t Reader::variant(uint32_t variants) {
  if (!ok()) return variants;
  const uint32_t n = u32();
  // A number cut short reads as 0, which would pass for variant 0 without this second check.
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

const uint8_t* Reader::take(uint64_t n, DecodeError on_short) {
  if (!ok()) return nullptr;
  // Comparing n with the bytes left, instead of forming pos_ + n, keeps a length such as 2^64 - 1
  // from overflowing the pointer.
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
  // A length cut short gives 0 with the error set, so take() returns null for it too.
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
  // pos_ started at frame_->data(), so the difference is an offset in the frame: a length at
  // offset 4 puts its bytes at offset 12.
  return SharedBytes(frame_, static_cast<size_t>(p - frame_->data()), n);
}

}  // namespace tavren::protocol
