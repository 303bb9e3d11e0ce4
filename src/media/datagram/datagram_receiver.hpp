#pragma once

// What one datagram receive task does with each datagram: audio handed on at once, video
// shards filed until their frame is rebuilt, rebuilt frames released in order. Everything
// leaves as host messages, so the session cannot tell them from the media stream's.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "media/datagram/datagram_cells.hpp"
#include "media/datagram/fec_receiver.hpp"
#include "media/datagram/frame_release.hpp"
#include "protocol/media/media_host_messages.hpp"

namespace tavren::media {

// The sending end of the session's host-message channel, which is unbounded: sending never
// waits. False once the session no longer takes messages.
using HostMessageSend = std::function<bool(protocol::MediaHostToClient)>;
// Publishes an FEC receiver's totals and its longest run since the last publication into
// the session's link statistics.
using FecStatsRecord = std::function<void(const FecStats& stats, uint32_t longest_run)>;

// What every receive task of one session shares.
struct DatagramShared {
  HostMessageSend send_host_message;
  FecStatsRecord record_fec_stats;
  std::shared_ptr<DatagramCounters> counters;
  std::shared_ptr<const StreamPtsMark> stream_pts;
  std::shared_ptr<DatagramFrameMark> frame_mark;
};

class DatagramReceiver {
 public:
  static constexpr uint64_t kFecDepth = 2;

  explicit DatagramReceiver(DatagramShared shared);

  // One datagram as it came off the connection; false once the host-message channel is
  // closed and the task should end.
  bool handle(std::span<const uint8_t> datagram);

  const FecReceiver& fec() const { return fec_; }
  const FrameRelease& release() const { return release_; }

 private:
  bool handle_audio(std::span<const uint8_t> body);
  bool handle_shard(std::span<const uint8_t> body);
  void publish_fec_totals();
  bool hand_on_frame(uint64_t frame_id, std::vector<uint8_t> bytes);

  DatagramShared shared_;
  FecReceiver fec_;
  FrameRelease release_;
};

}  // namespace tavren::media
