#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tavren::client {

// A fixed-capacity FIFO of samples: its storage is made once, so neither side allocates
// after the output opens. Appending past the capacity drops the oldest samples.
class SampleRing {
 public:
  explicit SampleRing(size_t capacity) : storage_(capacity) {}

  size_t size() const { return size_; }
  size_t capacity() const { return storage_.size(); }
  // The i-th sample from the front; i < size().
  int16_t operator[](size_t i) const { return storage_[(head_ + i) % storage_.size()]; }

  void append(std::span<const int16_t> samples);
  void drop_front(size_t count);

  // Samples ever appended and ever removed from the front (dropped or taken).
  uint64_t appended_total() const { return appended_total_; }
  uint64_t removed_total() const { return removed_total_; }

 private:
  std::vector<int16_t> storage_;
  size_t head_ = 0;
  size_t size_ = 0;
  uint64_t appended_total_ = 0;
  uint64_t removed_total_ = 0;
};

}  // namespace tavren::client
