#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "protocol/binary/binary_fields.hpp"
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

  // The visitor of a field list (binary_fields.hpp): each field decoded in place, a choice
  // as its variant number and member. The reader is the visitor itself, so that reads need
  // no further indirection. decode() is found where the reader's namespace holds it.
  void record(std::string_view) {}
  void wrapper(std::string_view) {}
  template <typename M>
  void operator()(std::string_view, M& member) {
    decode(*this, member);
  }
  template <typename M>
  void secret(std::string_view, M& member) {
    decode(*this, member);
  }
  template <typename... M, typename U = Unheld<>>
  void choice(std::variant<M...>& v, U = {}) {
    using Numbering = ChoiceNumbering<sizeof...(M), U>;
    const uint32_t number = variant(Numbering::kVariants);
    if (!ok()) return;
    const size_t member = Numbering::kMembers[number];
    if (member == sizeof...(M)) {
      // Sent by other peers only; this side has no representation for it.
      return fail(DecodeError::invalid_variant(number, Numbering::kVariants));
    }
    decode_member(v, member, std::index_sequence_for<M...>{});
  }

 private:
  template <typename V, size_t... I>
  void decode_member(V& v, size_t member, std::index_sequence<I...>) {
    (void)((member == I && (decode_in_place<I>(v), true)) || ...);
  }
  template <size_t I, typename V>
  void decode_in_place(V& v) {
    if (v.index() != I) v.template emplace<I>();
    decode(*this, *std::get_if<I>(&v));
  }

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
