/*
 * Keeps packets in a map ordered by sequence number and gives them out one at a time, once enough
 * are held. `next_expected_` marks whose turn it is: a push below it is late, and a pop that
 * doesn't find it reports a gap. Callers pop repeatedly after a push, until JitterNothing comes
 * back.
 */
#include "media/audio/jitter_buffer.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace tavren::media {

JitterBuffer::JitterBuffer(size_t depth) : depth_(std::max<size_t>(depth, 1)) {}

JitterBuffer new_jitter_buffer(size_t depth) {
  return JitterBuffer(depth);
}

JitterPush push_jitter(JitterBuffer& buffer, protocol::AudioPacket packet) {
  buffer.pushed_any_ = true;
  buffer.sample_rate_ = packet.sample_rate;
  buffer.channels_ = packet.channels;
  if (buffer.next_expected_ && packet.seq < *buffer.next_expected_) {
    ++buffer.counters_.late;
    return JitterPush::Late;
  }
  const auto [at, inserted] = buffer.packets_.try_emplace(packet.seq, std::move(packet));
  if (!inserted) {
    ++buffer.counters_.duplicates;
    return JitterPush::Duplicate;
  }
  ++buffer.counters_.inserted;
  // Over capacity the highest sequence goes first, which keeps the packets nearest to their turn.
  while (buffer.packets_.size() > kJitterCapacity) {
    buffer.packets_.erase(std::prev(buffer.packets_.end()));
  }
  return JitterPush::Accepted;
}

JitterOutput JitterBuffer::release(std::map<uint64_t, protocol::AudioPacket>::iterator at) {
  JitterPacket out{std::move(at->second)};
  packets_.erase(at);
  // The sequence is read from `out`, because the map entry is already erased.
  next_expected_ = out.packet.seq + 1;
  misses_ = 0;
  return out;
}

JitterOutput pop_jitter(JitterBuffer& buffer) {
  auto& packets = buffer.packets_;
  // At depth 3, holding 1, 2 and 3 releases 1; the other two then wait for another arrival.
  if (packets.size() < buffer.depth_) return JitterNothing{};
  if (!buffer.next_expected_) buffer.next_expected_ = packets.begin()->first;

  if (const auto at = packets.find(*buffer.next_expected_); at != packets.end()) {
    return buffer.release(at);
  }
  if (buffer.misses_ >= kJitterMissesBeforeResync) {
    // The hole is longer than concealment should cover: jump to what arrived.
    ++buffer.counters_.resyncs;
    return buffer.release(packets.begin());
  }
  if (!buffer.pushed_any_) return JitterNothing{};

  // Moves past the missing packet first, so that the lookup below finds the one right after it. If
  // 20 is missing, `following` is 21.
  ++*buffer.next_expected_;
  ++buffer.misses_;
  ++buffer.counters_.concealed;
  JitterGap gap{std::nullopt, buffer.sample_rate_, buffer.channels_};
  if (const auto following = packets.find(*buffer.next_expected_); following != packets.end()) {
    gap.following = following->second;
  }
  return gap;
}

std::vector<protocol::AudioPacket> drain_jitter(JitterBuffer& buffer) {
  std::vector<protocol::AudioPacket> out;
  out.reserve(buffer.packets_.size());
  for (auto& [seq, packet] : buffer.packets_)
    out.push_back(std::move(packet));
  buffer.packets_.clear();
  // The next pop takes its starting point from the lowest packet then held, and until then no push
  // counts as late.
  buffer.next_expected_.reset();
  buffer.misses_ = 0;
  return out;
}

}  // namespace tavren::media
