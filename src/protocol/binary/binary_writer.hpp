#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/binary/binary_fields.hpp"

namespace tavren::protocol {

// The composite writes of the fixed-width little-endian encoding, in terms of the
// primitive ones a sink provides (u8, u16, u32, u64, raw).
template <typename Sink>
class SinkWrites {
 public:
  void i32(int32_t v) { sink().u32(static_cast<uint32_t>(v)); }
  void f32(float v) { sink().u32(std::bit_cast<uint32_t>(v)); }
  void boolean(bool v) { sink().u8(v ? 1 : 0); }
  void tag(bool present) { sink().u8(present ? 1 : 0); }
  void variant(uint32_t number) { sink().u32(number); }
  void length(uint64_t n) { sink().u64(n); }
  void text(std::string_view s) {
    length(s.size());
    sink().raw(s.data(), s.size());
  }
  void bytes(std::span<const uint8_t> b) {
    length(b.size());
    sink().raw(b.data(), b.size());
  }

  // The visitor of a field list (binary_fields.hpp): each field in order, a choice as its
  // variant number and member. The sink is the visitor itself, so that writes go straight
  // to it. encode() is found where the sink's namespace holds it.
  void record(std::string_view) {}
  void wrapper(std::string_view) {}
  template <typename M>
  void operator()(std::string_view, const M& member) {
    encode(sink(), member);
  }
  template <typename M>
  void secret(std::string_view, const M& member) {
    encode(sink(), member);
  }
  template <typename... M, typename U = Unheld<>>
  void choice(const std::variant<M...>& v, U = {}) {
    variant(ChoiceNumbering<sizeof...(M), U>::kNumbers[v.index()]);
    std::visit([this](const auto& member) { encode(sink(), member); }, v);
  }

 private:
  Sink& sink() { return static_cast<Sink&>(*this); }
};

// Appends the encoding into a buffer reserved at the exact encoded size beforehand, so the
// write pass never reallocates.
class Writer : public SinkWrites<Writer> {
 public:
  explicit Writer(uint64_t size) : planned_(size) { buffer_.reserve(size); }

  void u8(uint8_t v) { buffer_.push_back(v); }
  void u16(uint16_t v) { little_endian(v); }
  void u32(uint32_t v) { little_endian(v); }
  void u64(uint64_t v) { little_endian(v); }
  void raw(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    // g++ 12 at -O3 warns falsely on this append once it is inlined into a message encoder.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
    buffer_.insert(buffer_.end(), p, p + size);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  }

  uint64_t planned_size() const {
    return planned_;
  }

  std::vector<uint8_t> finish() && {
    assert(buffer_.size() == planned_ && "the size pass disagrees with the write pass");
    return std::move(buffer_);
  }

 private:
  template <typename T>
  void little_endian(T v) {
    std::array<uint8_t, sizeof(T)> bytes;
    for (size_t i = 0; i < sizeof(T); ++i)
      bytes[i] = static_cast<uint8_t>(v >> (8 * i));
    raw(bytes.data(), bytes.size());
  }

  std::vector<uint8_t> buffer_;
  uint64_t planned_;
};

// Counts what a Writer would append: an encoder run against it is its own size pass.
class SizeCounter : public SinkWrites<SizeCounter> {
 public:
  void u8(uint8_t v) { size_ += sizeof v; }
  void u16(uint16_t v) { size_ += sizeof v; }
  void u32(uint32_t v) { size_ += sizeof v; }
  void u64(uint64_t v) { size_ += sizeof v; }
  void raw(const void*, size_t size) { size_ += size; }

  uint64_t size() const { return size_; }

 private:
  uint64_t size_ = 0;
};

// What an encoder writes into: the buffer, or the count of its bytes.
template <typename Out>
concept ByteSink = std::same_as<Out, Writer> || std::same_as<Out, SizeCounter>;

}  // namespace tavren::protocol
