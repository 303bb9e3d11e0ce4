/*
 * Keeps per-stage latency samples and the last received frame for a reader on another thread.
 * Recording a decoded frame puts one sample into every ring under a single lock, and a summary
 * takes the same lock, so its figures all cover the same frames. The received frame has its own
 * mutex, so noting it does not wait for a summary's sorting.
 */
#include "client/statistics_rings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tavren::client {
namespace {

// Adds in 64 bits, where two 32-bit values cannot overflow, then caps: 4294967290 + 10 gives
// 4294967295.
uint32_t saturating_add(uint32_t a, uint32_t b) {
  const uint64_t sum = uint64_t{a} + b;
  return static_cast<uint32_t>(std::min<uint64_t>(sum, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

void LatencyRing::push(uint32_t sample) {
  samples_[position_] = sample;
  // Until the first wrap only the slots before position_ hold samples; afterwards all of them do,
  // and each push replaces the oldest.
  if (++position_ == kLatencyRingLength) {
    position_ = 0;
    wrapped_ = true;
  }
}

uint32_t LatencyRing::percentile(double q) const {
  const size_t n = size();
  if (n == 0) return 0;
  std::vector<uint32_t> sorted(samples_.begin(), samples_.begin() + static_cast<long>(n));
  std::sort(sorted.begin(), sorted.end());
  // With ten samples, q = 0.5 gives ceil(5) - 1 = 4, the fifth smallest, and q = 0.95 gives 9, the
  // largest. The clamp keeps q = 0 from giving -1.
  const double rank = std::ceil(q * static_cast<double>(n)) - 1;
  const size_t index = static_cast<size_t>(std::clamp(rank, 0.0, static_cast<double>(n - 1)));
  return sorted[index];
}

uint32_t ring_percentile(const LatencyRing& ring, double q) {
  return ring.percentile(q);
}

std::optional<LinkStatsRecord> StatisticsRings::read_link() const {
  return link_slot_.with([](const LinkStatsSource& source) { return source.read_link_stats(); });
}

void StatisticsRings::note_received_frame(uint32_t width, uint32_t height,
                                          protocol::VideoCodec codec) {
  std::lock_guard lock(frame_mutex_);
  received_frame_ = ReceivedFrame{width, height, codec};
}

std::optional<ReceivedFrame> StatisticsRings::received_frame() const {
  std::lock_guard lock(frame_mutex_);
  return received_frame_;
}

void StatisticsRings::record_decode_timing(const protocol::StageTimings& timings,
                                           uint32_t receive_queue_us, uint32_t decode_us,
                                           uint32_t present_us) {
  const auto network_us = static_cast<uint32_t>(round_trip_us()) / 2;
  const uint32_t shown_us = present_us != 0 ? present_us : last_present_us();
  // The order must follow Stage, because the index picks the ring; Total is pushed separately
  // below.
  const std::array<uint32_t, kStageCount - 1> stages{
      timings.capture_us, timings.encode_us, timings.send_queue_us, network_us, receive_queue_us,
      decode_us,          shown_us};
  uint32_t total = 0;
  for (const uint32_t stage : stages)
    total = saturating_add(total, stage);

  std::lock_guard lock(rings_mutex_);
  for (size_t i = 0; i < stages.size(); ++i)
    rings_[i].push(stages[i]);
  rings_[static_cast<size_t>(Stage::Total)].push(total);
}

LatencySummary StatisticsRings::summarize_latency() const {
  LatencySummary summary;
  std::lock_guard lock(rings_mutex_);
  for (size_t i = 0; i < kStageCount; ++i)
    summary.median[i] = rings_[i].percentile(0.5);
  summary.total_p95 = rings_[static_cast<size_t>(Stage::Total)].percentile(0.95);
  return summary;
}

}  // namespace tavren::client
