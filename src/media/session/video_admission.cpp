/*
 * Decides which video packets go on to the decode queue, and when lost, late or undecodable
 * pictures justify asking the host for a keyframe. The free functions hold the rules and work on
 * marks and a limiter that the caller passes in; VideoAdmission owns one set of each and applies
 * the rules to packets, decode results and ticks. All three paths share the one limiter, so an ask
 * granted on one holds back the others for a second. Asks are handed back to the caller, not sent
 * from here. The screens should be taken before the first packet, since until then only monitor 0
 * can be placed.
 */
#include "media/session/video_admission.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "env/log.hpp"
#include "env/log_targets.hpp"

namespace tavren::media {
namespace {

using Marks = std::vector<std::pair<uint16_t, uint64_t>>;

// Null means the monitor has no mark yet, which is different from a mark of 0. The pointer leads
// into the vector and is good only until an entry is added.
const uint64_t* find_mark(const Marks& marks, uint16_t monitor) {
  for (const auto& [id, pts] : marks) {
    if (id == monitor) return &pts;
  }
  return nullptr;
}

// A mark never goes down: with 200 stored, raising it to 150 leaves 200. An unknown monitor gets
// its entry here, so each id appears once.
void raise_mark(Marks& marks, uint16_t monitor, uint64_t pts_ms) {
  for (auto& [id, pts] : marks) {
    if (id == monitor) {
      pts = std::max(pts, pts_ms);
      return;
    }
  }
  marks.emplace_back(monitor, pts_ms);
}

void count_monitor_packet(Marks& counts, uint16_t monitor) {
  for (auto& [id, count] : counts) {
    if (id == monitor) {
      ++count;
      return;
    }
  }
  counts.emplace_back(monitor, 1);
}

// Stops at the largest value; wrapping round to 0 would make a long run of stalls look like none.
void saturating_add(uint32_t& counter) {
  if (counter != UINT32_MAX) ++counter;
}

// The cast cuts off fractions: 999 ms gives 0 and is refused, 1000 ms gives 1 and passes.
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

// Strictly less, unlike pts_not_newer: a packet with the keyframe's own pts is not behind it.
bool pts_before_keyframe(const MonitorPtsMarks& marks, uint16_t monitor, uint64_t pts_ms) {
  const uint64_t* keyframe = find_mark(marks.keyframes, monitor);
  return keyframe != nullptr && pts_ms < *keyframe;
}

bool monitor_advertised(const std::vector<protocol::MonitorInfo>& layout, uint16_t monitor) {
  if (layout.empty()) return monitor == 0;
  return std::any_of(layout.begin(), layout.end(),
                     [&](const protocol::MonitorInfo& info) { return info.monitor_id == monitor; });
}

// The binary search relies on the ids being sorted, as admit_screens leaves them.
bool screen_refused(const std::vector<uint16_t>& refused, uint16_t monitor) {
  return std::binary_search(refused.begin(), refused.end(), monitor);
}

ScreenAdmission admit_screens(std::vector<protocol::MonitorInfo> listed, uint16_t asked) {
  // Asking for 0 still takes one screen, and asking for 9 takes four.
  const size_t wanted = std::clamp<uint16_t>(asked, 1, kMostScreens);
  ScreenAdmission screens;
  // The tail has to be read before the resize below cuts it off. With fewer screens listed than
  // wanted the loop does nothing, and the min keeps the resize from padding the list with default
  // entries.
  for (size_t i = wanted; i < listed.size(); ++i)
    screens.refused.push_back(listed[i].monitor_id);
  listed.resize(std::min(listed.size(), wanted));
  screens.admitted = std::move(listed);
  // Sorting comes first because unique removes only neighbouring repeats. For 1, 4, 4, 2, 1 with
  // one asked, the tail becomes 1, 2, 4, 4, then 1, 2, 4, and the step below takes out the
  // admitted 1. Removal keeps the order, so the result stays sorted.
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

// The time is stored only when an ask is granted; refused tries do not push the next chance
// further away.
bool keyframe_ask_allowed(KeyframeLimiter& limiter, bool intra_only_codec,
                          SessionClock::time_point now) {
  if (intra_only_codec) return false;
  if (limiter.last_ask && !whole_second_since(*limiter.last_ask, now)) return false;
  limiter.last_ask = now;
  return true;
}

// An outstanding ask is repeated on time alone, whether or not a screen waits; with none
// outstanding, a waiting screen is granted one at once. Either way the grant starts a new second.
bool keyframe_tick_allowed(KeyframeLimiter& limiter, bool screen_waiting,
                           SessionClock::time_point now) {
  const bool allowed =
      limiter.last_ask ? whole_second_since(*limiter.last_ask, now) : screen_waiting;
  if (allowed) limiter.last_ask = now;
  return allowed;
}

std::string_view name(KeyframeReason reason) {
  // Indexed by the enum's value, so the order must match KeyframeReason, and a new reason needs a
  // name here: at throws for an index past the end.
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

// A refused packet leaves the marks as they were. With newest 300 and keyframe 200, pts 250 is
// Late and 150 is Stale. An admitted keyframe raises both marks, so testing against the newest
// first misses nothing behind a keyframe.
PtsVerdict check_packet_pts(MonitorPtsMarks& marks, const protocol::EncodedPacket& packet) {
  if (pts_not_newer(marks, packet.monitor_id, packet.pts_ms)) {
    return pts_before_keyframe(marks, packet.monitor_id, packet.pts_ms) ? PtsVerdict::Stale
                                                                        : PtsVerdict::Late;
  }
  record_newest_pts(marks, packet.monitor_id, packet.pts_ms);
  if (packet.keyframe) record_keyframe_pts(marks, packet.monitor_id, packet.pts_ms);
  return PtsVerdict::Admit;
}

// The datagram counters must not be null: they are read for each placeable packet without a check.
VideoAdmission::VideoAdmission(SessionNow now, std::shared_ptr<DatagramCounters> datagram_counters,
                               std::chrono::milliseconds stall_limit)
    : now_(std::move(now)),
      datagram_counters_(std::move(datagram_counters)),
      stall_limit_(stall_limit) {}

void VideoAdmission::take_screens(ScreenAdmission screens) {
  monitors_ = std::move(screens.admitted);
  refused_screens_ = std::move(screens.refused);
}

// Until this is called the stats pointer is null and only the missing-frame total is looked at.
void VideoAdmission::watch_abandoned_frames(std::shared_ptr<LinkStats> datagram_video_stats) {
  datagram_video_stats_ = std::move(datagram_video_stats);
}

bool VideoAdmission::placeable(const protocol::EncodedPacket& packet) {
  if (monitor_advertised(monitors_, packet.monitor_id)) return true;
  ++counters_.unplaceable_packets;
  // A refused screen was warned about at the opening.
  if (!warned_unadvertised_ && !screen_refused(refused_screens_, packet.monitor_id)) {
    // One warning for the life of the gate, whichever monitor caused it; the counter above goes on
    // counting.
    warned_unadvertised_ = true;
    TAVREN_LOG_WARN(log::kMediaPipelineTarget,
                    "session: the host is streaming a monitor it did not advertise; those "
                    "frames are dropped because nothing can place them",
                    {{"monitor_id", packet.monitor_id}, {"advertised", monitors_.size()}});
  }
  return false;
}

// Drift is the wall time since the first placed packet minus the pts advance since then. If 500 ms
// have passed and the pts rose by 450, the drift is 50; it is negative when the pts runs ahead of
// the clock.
void VideoAdmission::note_drift(uint64_t pts_ms) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  const auto now = now_();
  // The first packet only sets the base, so there is no drift to report until the second.
  if (!drift_base_) {
    drift_base_ = std::pair{now, pts_ms};
    return;
  }
  const auto& [base_time, base_pts] = *drift_base_;
  const int64_t wall = duration_cast<milliseconds>(now - base_time).count();
  // The pts values are unsigned, so a packet older than the base would wrap to a huge advance; it
  // counts as no advance instead.
  const int64_t media = pts_ms >= base_pts ? static_cast<int64_t>(pts_ms - base_pts) : 0;
  const int64_t drift = wall - media;
  latest_drift_ = drift;
  // Empty at the start and after take_smallest_drift, in which case the next packet's drift starts
  // the new minimum.
  if (!smallest_drift_ || drift < *smallest_drift_) smallest_drift_ = drift;
}

// Why a keyframe would help, from what the datagram path lost since the previous packet.
std::optional<KeyframeReason> VideoAdmission::datagram_loss_reason() {
  // Reading uses the loss up: the totals seen are stored, so a second call without new losses
  // gives nothing.
  std::optional<KeyframeReason> reason;
  if (datagram_video_stats_) {
    const uint64_t abandoned = read_link_stats(*datagram_video_stats_).fec.frames_abandoned;
    if (abandoned > abandoned_seen_) {
      abandoned_seen_ = abandoned;
      reason = KeyframeReason::Abandoned;
    }
  }
  const uint64_t missing = datagram_counters_->frames_missing.load();
  if (missing != frames_missing_seen_) {
    frames_missing_seen_ = missing;
    // An abandoned frame takes precedence as the reason, but the missing total is marked as seen
    // either way, or the next packet would report the same loss again.
    if (!reason) reason = KeyframeReason::NeverArrived;
  }
  return reason;
}

// A granted ask has already started the limiter's second, so the caller must pass it on; one
// thrown away would still block the next.
std::optional<KeyframeAsk> VideoAdmission::ask_if_allowed(KeyframeReason reason,
                                                          std::optional<uint16_t> monitor,
                                                          protocol::VideoCodec codec) {
  if (!keyframe_ask_allowed(limiter_, intra_only(codec), now_())) return std::nullopt;
  return KeyframeAsk{reason, monitor, codec};
}

asio::awaitable<QueueSend> VideoAdmission::queue_for_decoding(protocol::EncodedPacket& packet,
                                                              DecodeQueue& queue) {
  // Read before the queue is given the packet, so the warning does not depend on what the queue
  // leaves in it.
  const protocol::VideoCodec codec = packet.codec;
  QueueSend sent = queue.try_send(packet);
  if (sent == QueueSend::Full) {
    // Counts each packet that finds the queue full, even if room appears during the wait. Such a
    // packet adds a stall but no drop.
    ++decoder_stalls_;
    saturating_add(counters_.dec_stalls);
    sent = co_await queue.send_within(packet, stall_limit_);
  }
  // Still full after the wait means the packet is given up. A closed queue skips this block and is
  // left to the caller.
  if (sent == QueueSend::Full) {
    ++counters_.stall_drops;
    if (!warned_decoder_stall_) {
      warned_decoder_stall_ = true;
      TAVREN_LOG_WARN(log::kMediaPipelineTarget,
                      "video: the decoder is slower than frames are arriving; dropping a frame "
                      "and asking for a keyframe rather than stalling the session. Watch dec_ms "
                      "and dec_stalls on the lines below",
                      {{"limit_ms", stall_limit_.count()},
                       {"queue", kDecodeQueueCapacity},
                       {"codec", protocol::name(codec)}});
    }
  }
  co_return sent;
}

// The order of the steps carries meaning: bytes count for each packet, drift for each placeable
// one, and the rung and per-monitor tallies only for those the pts check admits.
asio::awaitable<VideoPassage> VideoAdmission::pass(protocol::EncodedPacket& packet,
                                                   DecodeQueue& queue) {
  VideoPassage passage;
  // No rate bucket: both connect steps leave the rate limit off.
  video_bytes_ += packet.data.size();
  if (!placeable(packet)) co_return passage;
  note_drift(packet.pts_ms);
  const std::optional<KeyframeReason> pending = datagram_loss_reason();
  // These are copied because they are needed after the packet has been handed to the queue.
  const uint16_t monitor = packet.monitor_id;
  const protocol::VideoCodec codec = packet.codec;
  const bool keyframe = packet.keyframe;

  const PtsVerdict verdict = check_packet_pts(marks_, packet);
  if (verdict != PtsVerdict::Admit) {
    ++counters_.late_packets;
    if (verdict == PtsVerdict::Stale) {
      // Stale packets are counted in both totals, so late_packets includes them. They bring no ask
      // because a newer keyframe has already been admitted.
      ++counters_.stale_packets;
    } else if (auto ask = ask_if_allowed(KeyframeReason::ArrivedLate, monitor, codec)) {
      passage.asks.push_back(*ask);
    }
    co_return passage;
  }
  count_monitor_packet(monitor_packets_, monitor);
  last_rung_ = packet.rung;
  rungs_.add(packet.rung);
  // Clearing the limiter before queueing means that, if this very keyframe is dropped for lack of
  // room, the ask for another can go out at once.
  if (keyframe) limiter_.last_ask.reset();

  const QueueSend sent = co_await queue_for_decoding(packet, queue);
  // With the decoder gone a keyframe would help nobody, so the pending loss is not asked about
  // either.
  if (sent == QueueSend::Closed) {
    passage.decoder_gone = true;
    co_return passage;
  }
  if (sent == QueueSend::Full) {
    if (auto ask = ask_if_allowed(KeyframeReason::DecoderBehind, monitor, codec)) {
      passage.asks.push_back(*ask);
    }
  }
  // A keyframe already answers the loss. The ask names no monitor because the loss totals do not
  // say which screen was hit. If the decoder ask above was just granted, the limiter normally
  // refuses this one.
  if (pending && !keyframe) {
    if (auto ask = ask_if_allowed(*pending, std::nullopt, codec)) passage.asks.push_back(*ask);
  }
  passage.queued = true;
  co_return passage;
}

// Waiting for a keyframe is tested first, so that such a result is not counted as a decode
// failure.
std::optional<KeyframeAsk> VideoAdmission::on_feedback(const DecodeFeedback& feedback) {
  if (feedback.awaiting_keyframe) {
    return ask_if_allowed(KeyframeReason::NoPictureYet, feedback.monitor_id, feedback.codec);
  }
  if (!feedback.decoded) {
    ++counters_.decode_failures;
    return ask_if_allowed(KeyframeReason::DecodeFailed, feedback.monitor_id, feedback.codec);
  }
  ++counters_.frames_decoded;
  return std::nullopt;
}

std::optional<KeyframeAsk> VideoAdmission::on_tick(bool screen_waiting) {
  // Must be read before the tick check, which sets last_ask when it grants; afterwards the reason
  // would come out as Unanswered in each case.
  const bool outstanding = limiter_.last_ask.has_value();
  if (!keyframe_tick_allowed(limiter_, screen_waiting, now_())) return std::nullopt;
  return KeyframeAsk{
      outstanding ? KeyframeReason::Unanswered : KeyframeReason::ScreenWithoutPicture, std::nullopt,
      std::nullopt};
}

}  // namespace tavren::media
