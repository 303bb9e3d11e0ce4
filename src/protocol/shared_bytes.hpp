#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace tavren::protocol {

// An immutable byte string that may be a slice of a larger buffer it shares. A video
// payload decoded from a received frame points into that frame instead of being copied;
// copying a SharedBytes copies a reference, not the bytes.
class SharedBytes {
 public:
  SharedBytes() = default;
  SharedBytes(std::vector<uint8_t> bytes)  // NOLINT: takes the bytes over
      : owner_(std::make_shared<const std::vector<uint8_t>>(std::move(bytes))),
        data_(owner_->data()),
        size_(owner_->size()) {}
  SharedBytes(std::shared_ptr<const std::vector<uint8_t>> owner, size_t offset, size_t size)
      : owner_(std::move(owner)), data_(owner_->data() + offset), size_(size) {}

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<const uint8_t> span() const { return {data_, size_}; }
  const uint8_t* begin() const { return data_; }
  const uint8_t* end() const { return data_ + size_; }
  std::vector<uint8_t> to_vector() const { return {begin(), end()}; }

  friend bool operator==(const SharedBytes& a, const SharedBytes& b) {
    return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_) == 0);
  }

 private:
  std::shared_ptr<const std::vector<uint8_t>> owner_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace tavren::protocol
