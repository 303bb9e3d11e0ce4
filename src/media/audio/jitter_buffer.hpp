#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "protocol/media/media_records.hpp"

namespace tavren::media {

inline constexpr size_t kJitterCapacity = 64;
// Consecutive gaps covered before the buffer jumps to the oldest packet it holds.
inline constexpr uint32_t kJitterMissesBeforeResync = 3;

enum class JitterPush { Accepted, Duplicate, Late };

// Counted since the buffer was made; never reset.
struct JitterCounters {
  uint64_t inserted = 0;
  uint64_t duplicates = 0;
  uint64_t late = 0;
  uint64_t concealed = 0;
  uint64_t resyncs = 0;
};

// The packet whose turn it is.
struct JitterPacket {
  protocol::AudioPacket packet;
};
// The packet whose turn it is is missing; `following` is a copy of the one after it when
// that one is buffered, for recovery from its redundancy.
struct JitterGap {
  std::optional<protocol::AudioPacket> following;
  uint32_t sample_rate = 0;
  uint8_t channels = 0;
};
struct JitterNothing {};
using JitterOutput = std::variant<JitterPacket, JitterGap, JitterNothing>;

// Restores sequence order, drops late and duplicate packets and reports gaps.
class JitterBuffer {
 public:
  // A depth of 0 is taken as 1.
  explicit JitterBuffer(size_t depth);

  size_t depth() const { return depth_; }
  size_t buffered() const { return packets_.size(); }
  std::optional<uint64_t> next_expected() const { return next_expected_; }
  const JitterCounters& counters() const { return counters_; }

 private:
  friend JitterPush push_jitter(JitterBuffer&, protocol::AudioPacket);
  friend JitterOutput pop_jitter(JitterBuffer&);
  friend std::vector<protocol::AudioPacket> drain_jitter(JitterBuffer&);

  JitterOutput release(std::map<uint64_t, protocol::AudioPacket>::iterator at);

  size_t depth_;
  std::optional<uint64_t> next_expected_;
  std::map<uint64_t, protocol::AudioPacket> packets_;
  bool pushed_any_ = false;
  uint32_t sample_rate_ = 0;
  uint8_t channels_ = 0;
  uint32_t misses_ = 0;
  JitterCounters counters_;
};

JitterBuffer new_jitter_buffer(size_t depth);
JitterPush push_jitter(JitterBuffer& buffer, protocol::AudioPacket packet);
JitterOutput pop_jitter(JitterBuffer& buffer);
// Every buffered packet in ascending order; the buffer starts over but keeps its counters
// and the last format.
std::vector<protocol::AudioPacket> drain_jitter(JitterBuffer& buffer);

}  // namespace tavren::media
