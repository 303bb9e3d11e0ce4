#pragma once

// Which video packets reach the decoder and when the host is asked for a keyframe.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "media/datagram/datagram_cells.hpp"
#include "media/link_stats.hpp"
#include "media/session/decode_queue.hpp"
#include "media/session/decode_thread.hpp"
#include "media/session/recent_rungs.hpp"
#include "media/session/session_counters.hpp"
#include "platform/clock.hpp"
#include "protocol/codec.hpp"
#include "protocol/media/media_records.hpp"

namespace tavren::media {

using SessionClock = std::chrono::steady_clock;
using SessionNow = platform::MonotonicNow;

// Per monitor: the newest admitted pts and the newest admitted keyframe pts.
struct MonitorPtsMarks {
  std::vector<std::pair<uint16_t, uint64_t>> newest;
  std::vector<std::pair<uint16_t, uint64_t>> keyframes;
};

void record_newest_pts(MonitorPtsMarks& marks, uint16_t monitor, uint64_t pts_ms);
void record_keyframe_pts(MonitorPtsMarks& marks, uint16_t monitor, uint64_t pts_ms);
// The monitor has shown this pts or a later one; false for an unknown monitor.
bool pts_not_newer(const MonitorPtsMarks& marks, uint16_t monitor, uint64_t pts_ms);
// The monitor has a keyframe later than this pts; false for an unknown monitor.
bool pts_before_keyframe(const MonitorPtsMarks& marks, uint16_t monitor, uint64_t pts_ms);

// An empty layout places monitor 0 only.
bool monitor_advertised(const std::vector<protocol::MonitorInfo>& layout, uint16_t monitor);

// The most screens a session opens, whatever it was asked for.
inline constexpr uint16_t kMostScreens = 4;

// The host's screens that the session takes: as many of the first listed as the viewer
// asked for (1 to 4), so a host cannot make it open a decoder per screen it names.
struct ScreenAdmission {
  std::vector<protocol::MonitorInfo> admitted;
  std::vector<uint16_t> refused;  // the others' ids, sorted, each once
};
ScreenAdmission admit_screens(std::vector<protocol::MonitorInfo> listed, uint16_t asked);
// The monitor is one of the `refused` ids of an admission.
bool screen_refused(const std::vector<uint16_t>& refused, uint16_t monitor);

// Every frame of these codecs stands alone: a keyframe ask never helps.
bool intra_only(protocol::VideoCodec codec);

// One keyframe ask per whole second, unless a keyframe arrived in between.
struct KeyframeLimiter {
  std::optional<SessionClock::time_point> last_ask;
};

bool keyframe_ask_allowed(KeyframeLimiter& limiter, bool intra_only, SessionClock::time_point now);
bool keyframe_tick_allowed(KeyframeLimiter& limiter, bool screen_waiting,
                           SessionClock::time_point now);

enum class KeyframeReason : uint8_t {
  NoPictureYet = 0,
  DecodeFailed = 1,
  ArrivedLate = 2,
  DecoderBehind = 3,
  Abandoned = 4,
  NeverArrived = 5,
  Unanswered = 6,
  ScreenWithoutPicture = 7,
};
std::string_view name(KeyframeReason reason);

// The log line of one ask that went out.
void request_keyframe(KeyframeReason reason, std::optional<uint16_t> monitor,
                      std::optional<protocol::VideoCodec> codec, uint64_t asked_total);

// What the timestamp check says about one packet of an advertised monitor.
enum class PtsVerdict : uint8_t { Admit, Stale, Late };

// Admits the packet into the marks, or says why not: Stale (behind a keyframe already
// shown, dropped quietly) or Late (dropped with an ask).
PtsVerdict check_packet_pts(MonitorPtsMarks& marks, const protocol::EncodedPacket& packet);

inline constexpr std::chrono::milliseconds kDecodeStallLimit{250};

struct KeyframeAsk {
  KeyframeReason reason = KeyframeReason::NoPictureYet;
  std::optional<uint16_t> monitor;
  std::optional<protocol::VideoCodec> codec;
  friend bool operator==(const KeyframeAsk&, const KeyframeAsk&) = default;
};

// One video packet's way through the checks to the decode queue.
struct VideoPassage {
  std::vector<KeyframeAsk> asks;  // in the order they came up
  bool queued = false;            // it reached the queue (or waited for it and was dropped)
  bool decoder_gone = false;
};

// The session's video gate: the screens taken, the timestamp marks, the keyframe limiter
// and the tallies of what passed and what did not.
// Threads: the session's strand alone; the decode thread reads only the free intra_only.
class VideoAdmission {
 public:
  // A packet waits at most `stall_limit` for room in the decode queue.
  VideoAdmission(SessionNow now, std::shared_ptr<DatagramCounters> datagram_counters,
                 std::chrono::milliseconds stall_limit);

  void take_screens(ScreenAdmission screens);
  // Video comes by datagram: the FEC receiver's abandoned frames count as lost pictures.
  void watch_abandoned_frames(std::shared_ptr<LinkStats> datagram_video_stats);

  // Checks the packet and hands it to the decode thread, waiting a little for room.
  asio::awaitable<VideoPassage> pass(protocol::EncodedPacket& packet, DecodeQueue& queue);
  std::optional<KeyframeAsk> on_feedback(const DecodeFeedback& feedback);
  // Every tick: asks again when an ask went unanswered, or a screen still has no picture.
  std::optional<KeyframeAsk> on_tick(bool screen_waiting);
  // An ask went out; gives the total.
  uint64_t count_ask() { return ++counters_.asked_total; }

  const std::vector<protocol::MonitorInfo>& monitors() const { return monitors_; }
  const SessionCounters& counters() const { return counters_; }
  const std::vector<std::pair<uint16_t, uint64_t>>& monitor_packets() const {
    return monitor_packets_;
  }
  // The rungs of the latest admitted packets (at most RecentRungs::kKept), oldest first.
  std::vector<uint64_t> rungs() const { return rungs_.in_order(); }
  uint64_t last_rung() const { return last_rung_; }
  std::optional<int64_t> latest_drift() const { return latest_drift_; }
  // The smallest drift since the last time it was taken, for the link report.
  std::optional<int64_t> take_smallest_drift() { return std::exchange(smallest_drift_, {}); }
  // Totals since the start, for the windows that count from a baseline.
  uint64_t video_bytes() const { return video_bytes_; }
  uint64_t decoder_stalls() const { return decoder_stalls_; }

 private:
  bool placeable(const protocol::EncodedPacket& packet);
  void note_drift(uint64_t pts_ms);
  std::optional<KeyframeReason> datagram_loss_reason();
  std::optional<KeyframeAsk> ask_if_allowed(KeyframeReason reason, std::optional<uint16_t> monitor,
                                            protocol::VideoCodec codec);
  asio::awaitable<QueueSend> queue_for_decoding(protocol::EncodedPacket& packet,
                                                DecodeQueue& queue);

  SessionNow now_;
  std::shared_ptr<DatagramCounters> datagram_counters_;
  std::chrono::milliseconds stall_limit_;
  std::shared_ptr<LinkStats> datagram_video_stats_;
  std::vector<protocol::MonitorInfo> monitors_;
  std::vector<uint16_t> refused_screens_;  // sorted
  MonitorPtsMarks marks_;
  KeyframeLimiter limiter_;
  SessionCounters counters_;
  std::vector<std::pair<uint16_t, uint64_t>> monitor_packets_;
  RecentRungs rungs_;
  uint64_t last_rung_ = 0;
  std::optional<std::pair<SessionClock::time_point, uint64_t>> drift_base_;
  std::optional<int64_t> latest_drift_;
  std::optional<int64_t> smallest_drift_;
  uint64_t abandoned_seen_ = 0;
  uint64_t frames_missing_seen_ = 0;
  uint64_t video_bytes_ = 0;
  uint64_t decoder_stalls_ = 0;
  bool warned_unadvertised_ = false;
  bool warned_decoder_stall_ = false;
};

}  // namespace tavren::media
