#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

#include "client/link_stats.hpp"
#include "client/shared_slot.hpp"
#include "protocol/codec.hpp"
#include "protocol/media/media_records.hpp"

namespace tavren::client {

inline constexpr size_t kLatencyRingLength = 600;

// The latency stages, as the latency log names them.
enum class Stage : uint8_t { Cap, Enc, SendQ, Net, RecvQ, Dec, Pre, Total };
inline constexpr size_t kStageCount = 8;

// The latest samples of one stage, in microseconds.
class LatencyRing {
 public:
  void push(uint32_t sample);
  // Nearest rank over the held samples; 0 for an empty ring.
  uint32_t percentile(double q) const;
  size_t size() const { return wrapped_ ? kLatencyRingLength : position_; }

 private:
  std::array<uint32_t, kLatencyRingLength> samples_{};
  size_t position_ = 0;
  bool wrapped_ = false;
};

uint32_t ring_percentile(const LatencyRing& ring, double q);

// The median of every stage and the 95th percentile of the total, in microseconds.
struct LatencySummary {
  std::array<uint32_t, kStageCount> median{};
  uint32_t total_p95 = 0;

  uint32_t of(Stage stage) const { return median[static_cast<size_t>(stage)]; }
  friend bool operator==(const LatencySummary&, const LatencySummary&) = default;
};

// The last packet received: its picture size and codec.
struct ReceivedFrame {
  uint32_t width = 0;
  uint32_t height = 0;
  protocol::VideoCodec codec = protocol::VideoCodec::Av1;
  friend bool operator==(const ReceivedFrame&, const ReceivedFrame&) = default;
};

// The statistics the network side and the decode thread feed and the overlay reads. Its
// rings, counters and last frame are never cleared, so they span reconnects.
class StatisticsRings {
 public:
  SharedSlot<const LinkStatsSource>& link_slot() { return link_slot_; }
  // The published link statistics; nothing while no connection published any.
  std::optional<LinkStatsRecord> read_link() const;

  void note_received_frame(uint32_t width, uint32_t height, protocol::VideoCodec codec);
  std::optional<ReceivedFrame> received_frame() const;

  void add_decoded_frame() { decoded_frames_.fetch_add(1, std::memory_order_relaxed); }
  void add_received_bytes(uint64_t bytes) {
    received_bytes_.fetch_add(bytes, std::memory_order_relaxed);
  }
  uint64_t decoded_frames() const { return decoded_frames_.load(std::memory_order_relaxed); }
  uint64_t received_bytes() const { return received_bytes_.load(std::memory_order_relaxed); }

  void set_round_trip_us(uint64_t us) { round_trip_us_.store(us, std::memory_order_relaxed); }
  uint64_t round_trip_us() const { return round_trip_us_.load(std::memory_order_relaxed); }
  void set_last_present_us(uint32_t us) { last_present_us_.store(us, std::memory_order_relaxed); }
  uint32_t last_present_us() const { return last_present_us_.load(std::memory_order_relaxed); }

  // One sample into every ring for a decoded frame. The network stage is half the round
  // trip; a present time of 0 takes the last stored one; the total saturates.
  void record_decode_timing(const protocol::StageTimings& timings, uint32_t receive_queue_us,
                            uint32_t decode_us, uint32_t present_us);
  LatencySummary summarize_latency() const;

 private:
  SharedSlot<const LinkStatsSource> link_slot_;
  mutable std::mutex frame_mutex_;
  std::optional<ReceivedFrame> received_frame_;
  std::atomic<uint64_t> decoded_frames_{0};
  std::atomic<uint64_t> received_bytes_{0};
  std::atomic<uint64_t> round_trip_us_{0};
  std::atomic<uint32_t> last_present_us_{0};
  mutable std::mutex rings_mutex_;
  std::array<LatencyRing, kStageCount> rings_{};
};

}  // namespace tavren::client
