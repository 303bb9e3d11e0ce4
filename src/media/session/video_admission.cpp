#include "media/session/video_admission.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "env/log.hpp"
#include "env/log_targets.hpp"

namespace tavren::media {
namespace {

using Marks = std::vector<std::pair<uint16_t, uint64_t>>;

const uint64_t* find_mark(const Marks& marks, uint16_t monitor) {
  for (const auto& [id, pts] : marks) {
    if (id == monitor) return &pts;
  }
  return nullptr;
}

void raise_mark(Marks& marks, uint16_t monitor, uint64_t pts_ms) {
  for (auto& [id, pts] : marks) {
    if (id == monitor) {
      pts = std::max(pts, pts_ms);
      return;
    }
  }
  marks.emplace_back(monitor, pts_ms);
}

bool whole_second_since(SessionClock::time_point then, SessionClock::time_point now) {
  if (now <= then) return false;  // a clock that went backwards counts as no time
  return std::chrono::duration_cast<std::chrono::seconds>(now - then).count() >= 1;
}

}  // namespace

void record_newest_pts(MonitorPtsMarks& marks, uint16_t monitor, uint64_t pts_ms) {
  raise_mark(marks.newest, monitor, pts_ms);
}

void record_keyframe_pts(MonitorPtsMarks& marks, uint16_t monitor, uint64_t pts_ms) {
  raise_mark(marks.keyframes, monitor, pts_ms);
}

bool pts_not_newer(const MonitorPtsMarks& marks, uint16_t monitor, uint64_t pts_ms) {
  const uint64_t* newest = find_mark(marks.newest, monitor);
  return newest != nullptr && pts_ms <= *newest;
}

bool pts_before_keyframe(const MonitorPtsMarks& marks, uint16_t monitor, uint64_t pts_ms) {
  const uint64_t* keyframe = find_mark(marks.keyframes, monitor);
  return keyframe != nullptr && pts_ms < *keyframe;
}

bool monitor_advertised(const std::vector<protocol::MonitorInfo>& layout, uint16_t monitor) {
  if (layout.empty()) return monitor == 0;
  return std::any_of(layout.begin(), layout.end(),
                     [&](const protocol::MonitorInfo& info) { return info.monitor_id == monitor; });
}

bool screen_refused(const std::vector<uint16_t>& refused, uint16_t monitor) {
  return std::binary_search(refused.begin(), refused.end(), monitor);
}

ScreenAdmission admit_screens(std::vector<protocol::MonitorInfo> listed, uint16_t asked) {
  const size_t wanted = std::clamp<uint16_t>(asked, 1, kMostScreens);
  ScreenAdmission screens;
  for (size_t i = wanted; i < listed.size(); ++i)
    screens.refused.push_back(listed[i].monitor_id);
  listed.resize(std::min(listed.size(), wanted));
  screens.admitted = std::move(listed);
  std::sort(screens.refused.begin(), screens.refused.end());
  screens.refused.erase(std::unique(screens.refused.begin(), screens.refused.end()),
                        screens.refused.end());
  // A screen listed twice, admitted once, is not refused.
  std::erase_if(screens.refused,
                [&](uint16_t id) { return monitor_advertised(screens.admitted, id); });
  return screens;
}

bool intra_only(protocol::VideoCodec codec) {
  return codec == protocol::VideoCodec::Mjpeg || codec == protocol::VideoCodec::Rle ||
         codec == protocol::VideoCodec::Qoi;
}

bool keyframe_ask_allowed(KeyframeLimiter& limiter, bool intra_only_codec,
                          SessionClock::time_point now) {
  if (intra_only_codec) return false;
  if (limiter.last_ask && !whole_second_since(*limiter.last_ask, now)) return false;
  limiter.last_ask = now;
  return true;
}

bool keyframe_tick_allowed(KeyframeLimiter& limiter, bool screen_waiting,
                           SessionClock::time_point now) {
  const bool allowed =
      limiter.last_ask ? whole_second_since(*limiter.last_ask, now) : screen_waiting;
  if (allowed) limiter.last_ask = now;
  return allowed;
}

std::string_view name(KeyframeReason reason) {
  static constexpr std::array<std::string_view, 8> kNames{
      "no_picture_yet", "decode_failed", "arrived_late", "decoder_behind",
      "abandoned",      "never_arrived", "unanswered",   "screen_without_picture"};
  return kNames.at(static_cast<size_t>(reason));
}

void request_keyframe(KeyframeReason reason, std::optional<uint16_t> monitor,
                      std::optional<protocol::VideoCodec> codec, uint64_t asked_total) {
  const std::string monitor_text = monitor ? std::to_string(*monitor) : "-";
  const std::string codec_text = codec ? std::string(protocol::name(*codec)) : "-";
  TAVREN_LOG_INFO(log::kMediaPipelineTarget, "keyframe: asked the host for one",
                  {{"reason", name(reason)},
                   {"monitor", monitor_text},
                   {"codec", codec_text},
                   {"asked_total", asked_total}});
}

PtsVerdict check_packet_pts(MonitorPtsMarks& marks, const protocol::EncodedPacket& packet) {
  if (pts_not_newer(marks, packet.monitor_id, packet.pts_ms)) {
    return pts_before_keyframe(marks, packet.monitor_id, packet.pts_ms) ? PtsVerdict::Stale
                                                                        : PtsVerdict::Late;
  }
  record_newest_pts(marks, packet.monitor_id, packet.pts_ms);
  if (packet.keyframe) record_keyframe_pts(marks, packet.monitor_id, packet.pts_ms);
  return PtsVerdict::Admit;
}

}  // namespace tavren::media
