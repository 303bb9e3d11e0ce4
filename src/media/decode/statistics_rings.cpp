/*
 * Keeps recent timings and the latest picture's description for readers on other threads. Each
 * timing record goes into all eight rings under one lock, so the rings stay equally long and the
 * same position in each belongs to the same record. The latest picture has its own lock, so
 * reading it does not wait for a ring being copied.
 */
#include "media/decode/statistics_rings.hpp"

#include <limits>

namespace tavren::media {

void StatisticsRings::RingBuffer::push(uint32_t value) {
  values[next] = value;
  next = (next + 1) % kRingLength;
  // The count stops at 600 while the write position goes on wrapping over the oldest value.
  if (count < kRingLength) ++count;
}

void StatisticsRings::note_received_frame(uint32_t width, uint32_t height,
                                          protocol::VideoCodec codec) {
  platform::MutexLock lock(latest_mutex_);
  latest_ = LatestPicture{width, height, codec};
}

std::optional<StatisticsRings::LatestPicture> StatisticsRings::latest_picture() const {
  platform::MutexLock lock(latest_mutex_);
  return latest_;
}

void StatisticsRings::set_round_trip_us(uint32_t round_trip_us) {
  platform::MutexLock lock(rings_mutex_);
  round_trip_us_ = round_trip_us;
}

uint32_t StatisticsRings::round_trip_us() const {
  platform::MutexLock lock(rings_mutex_);
  return round_trip_us_;
}

void StatisticsRings::record_decode_timing(const protocol::StageTimings& timings,
                                           uint32_t receive_us, uint32_t decode_us,
                                           uint32_t present_us) {
  platform::MutexLock lock(rings_mutex_);
  // A nonzero time is also remembered, so later records that pass 0 repeat it.
  if (present_us != 0) {
    set_last_present_us(present_us);
  } else {
    present_us = last_present_us();
  }
  // The order must match the Ring enum, because the index below selects the ring. A round trip of
  // 15001 µs counts as 7500.
  const std::array<uint32_t, 7> parts{timings.capture_us, timings.encode_us, timings.send_queue_us,
                                      round_trip_us_ / 2, receive_us,        decode_us,
                                      present_us};
  // Seven 32-bit values cannot wrap a 64-bit sum.
  uint64_t total = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    rings_[i].push(parts[i]);
    total += parts[i];
  }
  constexpr uint64_t kMost = std::numeric_limits<uint32_t>::max();
  rings_[Total].push(static_cast<uint32_t>(total < kMost ? total : kMost));
}

std::vector<uint32_t> StatisticsRings::samples(Ring ring) const {
  platform::MutexLock lock(rings_mutex_);
  const RingBuffer& buffer = rings_[ring];
  std::vector<uint32_t> out;
  out.reserve(buffer.count);
  // Adding the length first keeps the unsigned subtraction from wrapping. With next at 10, a full
  // ring starts at 10 and one holding 10 samples starts at 0.
  const size_t first = (buffer.next + kRingLength - buffer.count) % kRingLength;
  for (size_t i = 0; i < buffer.count; ++i)
    out.push_back(buffer.values[(first + i) % kRingLength]);
  return out;
}

void note_received_frame(StatisticsRings& statistics, uint32_t width, uint32_t height,
                         protocol::VideoCodec codec) {
  statistics.note_received_frame(width, height, codec);
}

void record_decode_timing(StatisticsRings& statistics, const protocol::StageTimings& timings,
                          uint32_t receive_us, uint32_t decode_us, uint32_t present_us) {
  statistics.record_decode_timing(timings, receive_us, decode_us, present_us);
}

}  // namespace tavren::media
