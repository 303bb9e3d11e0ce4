#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace tavren::protocol {

// Appends the fixed-width little-endian encoding into a buffer reserved at the exact
// encoded size beforehand, so the write pass never reallocates.
class Writer {
 public:
  explicit Writer(uint64_t size) : planned_(size) { buffer_.reserve(size); }

  void u8(uint8_t v) { buffer_.push_back(v); }
  void u16(uint16_t v) { little_endian(v); }
  void u32(uint32_t v) { little_endian(v); }
  void u64(uint64_t v) { little_endian(v); }
  void i32(int32_t v) { little_endian(static_cast<uint32_t>(v)); }
  void f32(float v) { little_endian(std::bit_cast<uint32_t>(v)); }
  void boolean(bool v) { u8(v ? 1 : 0); }
  void tag(bool present) { u8(present ? 1 : 0); }
  void variant(uint32_t number) { u32(number); }
  void length(uint64_t n) { u64(n); }
  void raw(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    buffer_.insert(buffer_.end(), p, p + size);
  }
  void text(std::string_view s) {
    length(s.size());
    raw(s.data(), s.size());
  }
  void bytes(std::span<const uint8_t> b) {
    length(b.size());
    raw(b.data(), b.size());
  }

  uint64_t planned_size() const { return planned_; }

  std::vector<uint8_t> finish() && {
    assert(buffer_.size() == planned_ && "the size pass disagrees with the write pass");
    return std::move(buffer_);
  }

 private:
  template <typename T>
  void little_endian(T v) {
    for (size_t i = 0; i < sizeof(T); ++i)
      buffer_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }

  std::vector<uint8_t> buffer_;
  uint64_t planned_;
};

}  // namespace tavren::protocol
