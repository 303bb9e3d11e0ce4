#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/locked_slot.hpp"
#include "platform/mutex.hpp"
#include "protocol/media/media_records.hpp"

namespace tavren::media {

// The session's shared link statistics: the rings only hold them for the overlay.
class LinkStats;

// The latency record that the decode side fills and the window's overlay reads: two
// counters, the latest received picture's size and codec, and eight rings of timings.
class StatisticsRings {
 public:
  static constexpr size_t kRingLength = 600;
  // The rings, in the order each timing sample fills them.
  enum Ring : size_t {
    Capture,
    Encode,
    SendQueue,
    HalfRoundTrip,
    Receive,
    Decode,
    Present,
    Total,
  };
  static constexpr size_t kRingCount = 8;

  struct LatestPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    protocol::VideoCodec codec = protocol::VideoCodec::Av1;
    friend bool operator==(const LatestPicture&, const LatestPicture&) = default;
  };

  std::atomic<uint64_t> received_bytes{0};
  std::atomic<uint64_t> decoded_frames{0};

  void note_received_frame(uint32_t width, uint32_t height, protocol::VideoCodec codec);
  std::optional<LatestPicture> latest_picture() const;

  // The round trip the session measured; each sample takes half of it.
  void set_round_trip_us(uint32_t round_trip_us);
  uint32_t round_trip_us() const;

  // The link statistics of the running session, for the overlay; rebound per attempt.
  platform::LockedSlot<std::shared_ptr<const LinkStats>>& link_slot() { return link_slot_; }
  const platform::LockedSlot<std::shared_ptr<const LinkStats>>& link_slot() const {
    return link_slot_;
  }

  // Appends one sample to every ring: the host's three stage times, half the round trip,
  // the three given times (a present time of 0 stands for the last one given) and the
  // saturating sum of those seven.
  void record_decode_timing(const protocol::StageTimings& timings, uint32_t receive_us,
                            uint32_t decode_us, uint32_t present_us);

  // How long the window's last present took; written without a lock, from the window. A
  // timing recorded with no present time of its own takes this one.
  void set_last_present_us(uint32_t present_us) {
    last_present_us_.store(present_us, std::memory_order_relaxed);
  }
  uint32_t last_present_us() const { return last_present_us_.load(std::memory_order_relaxed); }

  // One ring's samples, oldest first.
  std::vector<uint32_t> samples(Ring ring) const;

 private:
  struct RingBuffer {
    std::array<uint32_t, kRingLength> values{};
    size_t next = 0;
    size_t count = 0;
    void push(uint32_t value);
  };

  platform::LockedSlot<std::shared_ptr<const LinkStats>> link_slot_;
  mutable platform::Mutex latest_mutex_;
  std::optional<LatestPicture> latest_ TAVREN_GUARDED_BY(latest_mutex_);
  mutable platform::Mutex rings_mutex_;
  std::array<RingBuffer, kRingCount> rings_ TAVREN_GUARDED_BY(rings_mutex_);
  uint32_t round_trip_us_ TAVREN_GUARDED_BY(rings_mutex_) = 0;
  std::atomic<uint32_t> last_present_us_{0};
};

// The free forms the decode sink calls.
void note_received_frame(StatisticsRings& statistics, uint32_t width, uint32_t height,
                         protocol::VideoCodec codec);
void record_decode_timing(StatisticsRings& statistics, const protocol::StageTimings& timings,
                          uint32_t receive_us, uint32_t decode_us, uint32_t present_us);

}  // namespace tavren::media
