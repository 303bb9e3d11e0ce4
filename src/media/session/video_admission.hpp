#pragma once

// Which video packets reach the decoder and when the host is asked for a keyframe.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/codec.hpp"
#include "protocol/media/media_records.hpp"

namespace tavren::media {

using SessionClock = std::chrono::steady_clock;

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

}  // namespace tavren::media
