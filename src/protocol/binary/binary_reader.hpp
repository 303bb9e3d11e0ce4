#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol/binary/decode_error.hpp"
#include "protocol/shared_bytes.hpp"

namespace tavren::protocol {

// Reads the fixed-width little-endian encoding front to back with bounds checks. The first
// failure sticks: later reads return zeros, so a decoder can read a record straight
// through and look at `ok()` once, before anything it would allocate or loop over.
class Reader {
 public:
  // Most declared sizes are trusted for allocation only this far.
  static constexpr uint64_t kReserveLimit = 1 << 20;

  explicit Reader(std::span<const uint8_t> bytes)
      : pos_(bytes.data()), end_(bytes.data() + bytes.size()) {}
  // Byte strings read as SharedBytes become slices of `frame` instead of copies.
  explicit Reader(std::shared_ptr<const std::vector<uint8_t>> frame)
      : frame_(std::move(frame)), pos_(frame_->data()), end_(frame_->data() + frame_->size()) {}

  bool ok() const { return !error_; }
  const std::optional<DecodeError>& error() const { return error_; }
  size_t remaining() const { return static_cast<size_t>(end_ - pos_); }
  void fail(DecodeError error);

  uint8_t u8() { return fixed<uint8_t>(); }
  uint16_t u16() { return fixed<uint16_t>(); }
  uint32_t u32() { return fixed<uint32_t>(); }
  uint64_t u64() { return fixed<uint64_t>(); }
  int32_t i32() { return static_cast<int32_t>(fixed<uint32_t>()); }
  float f32();
  bool boolean();
  // An optional value's tag: true when the value follows.
  bool tag();
  // A variant number below `variants`; on failure `variants` itself, which no decoder
  // handles, so nothing further is read.
  uint32_t variant(uint32_t variants);
  // A socket address's family: 0 for IPv4, 1 for IPv6, 2 on failure.
  uint32_t address_family();
  // A list's element count; read elements one by one and check ok() as they come.
  uint64_t count() { return u64(); }
  // How many elements of `element_size` bytes in memory to reserve for a declared count:
  // no more than the bytes left could hold at `smallest_encoding` bytes each.
  size_t reserve_for(uint64_t count, size_t element_size, uint64_t smallest_encoding) const {
    const uint64_t could_follow = remaining() / std::max<uint64_t>(smallest_encoding, 1);
    return static_cast<size_t>(std::min({count, could_follow, kReserveLimit / element_size}));
  }

  std::string text();
  std::vector<uint8_t> bytes();
  // The byte string as a slice of the frame when there is one, else as a copy.
  SharedBytes shared_bytes();
  // `n` raw bytes copied to `out` (zeros on failure).
  void raw(void* out, size_t n);

 private:
  template <typename T>
  T fixed() {
    if (remaining() < sizeof(T)) {
      fail(DecodeError::unexpected_end());
      return 0;
    }
    T v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
      v |= static_cast<T>(static_cast<T>(pos_[i]) << (8 * i));
    pos_ += sizeof(T);
    return v;
  }
  // The bytes of a declared length, or null after failing; the length is checked against
  // what is left before anything is allocated.
  const uint8_t* take(uint64_t n, DecodeError on_short);

  std::shared_ptr<const std::vector<uint8_t>> frame_;
  const uint8_t* pos_;
  const uint8_t* end_;
  std::optional<DecodeError> error_;
};

}  // namespace tavren::protocol
