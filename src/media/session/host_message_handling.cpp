#include <algorithm>
#include <chrono>

#include "env/log.hpp"
#include "env/log_targets.hpp"
#include "env/repeat_limiter.hpp"
#include "media/session/session_loop.hpp"

namespace tavren::media {
namespace {

using Message = protocol::MediaHostToClient;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

void on_echo_reply(MediaSessionState& s, uint64_t token) {
  const std::optional<OutstandingEcho> outstanding = std::exchange(s.echo, std::nullopt);
  if (!outstanding) return;
  if (outstanding->token != token) {
    TAVREN_LOG_TRACE(log::kMediaPipelineTarget, "stale echo reply",
                     {{"token", token}, {"sent_token", outstanding->token}});
    return;
  }
  const auto elapsed = std::max(SessionClock::duration::zero(), s.now() - outstanding->sent);
  s.echo_rtt_ms = static_cast<uint32_t>(duration_cast<milliseconds>(elapsed).count());
  note_echo_round_trip(s, s.echo_rtt_ms);
}

void on_cursor_shape(MediaSessionState& s, const Message::CursorShape& shape) {
  const uint32_t pixels = uint32_t{shape.width} * shape.height;
  if (pixels == 0 || shape.rgba.size() != uint64_t{pixels} * 4) {
    if (const auto pass = s.host_lines.malformed_cursor.admit(s.now())) {
      TAVREN_LOG_WARN(log::kMediaPipelineTarget, "cursor: refusing a malformed shape",
                      log::with_held_back({{"serial", shape.serial},
                                           {"width", shape.width},
                                           {"height", shape.height},
                                           {"len", shape.rgba.size()}},
                                          *pass));
    }
    return;
  }
  if (s.start.cursor) s.start.cursor->push_cursor_shape(shape);
}

void on_display_changed(MediaSessionState& s, const Message::HostDisplayChanged& changed) {
  if (s.start.host_layout) {
    s.start.host_layout->resize(changed.monitor_id, changed.width, changed.height);
  }
  if (const auto pass = s.host_lines.display_changed.admit(s.now())) {
    TAVREN_LOG_INFO(log::kMediaPipelineTarget,
                    "session: the host's display changed size; the layout has been updated",
                    log::with_held_back({{"monitor_id", changed.monitor_id},
                                         {"width", changed.width},
                                         {"height", changed.height}},
                                        *pass));
  }
}

// Clipboard updates travel on the clipboard lane; on the media stream they are stray.
void on_stray_clipboard(MediaSessionState& s) {
  if (const auto pass = s.host_lines.stray_clipboard.admit(s.now())) {
    TAVREN_LOG_WARN(log::kMediaPipelineTarget,
                    "clipboard: the host sent an update for a session with no clipboard "
                    "redirection",
                    log::with_held_back({}, *pass));
  }
}

void count_monitor_packet(MediaSessionState& s, uint16_t monitor) {
  for (auto& [id, count] : s.monitor_packets) {
    if (id == monitor) {
      ++count;
      return;
    }
  }
  s.monitor_packets.emplace_back(monitor, 1);
}

void note_drift(MediaSessionState& s, uint64_t pts_ms) {
  const auto now = s.now();
  if (!s.drift_base) {
    s.drift_base = std::pair{now, pts_ms};
    return;
  }
  const auto& [base_time, base_pts] = *s.drift_base;
  const int64_t wall = duration_cast<milliseconds>(now - base_time).count();
  const int64_t media = pts_ms >= base_pts ? static_cast<int64_t>(pts_ms - base_pts) : 0;
  const int64_t drift = wall - media;
  s.latest_drift = drift;
  if (!s.smallest_drift || drift < *s.smallest_drift) s.smallest_drift = drift;
}

// Why a keyframe would help, from what the datagram path lost since the previous packet.
std::optional<KeyframeReason> datagram_loss_reason(MediaSessionState& s) {
  std::optional<KeyframeReason> reason;
  if (s.datagram_video_stats) {
    const uint64_t abandoned = read_link_stats(*s.datagram_video_stats).fec.frames_abandoned;
    if (abandoned > s.abandoned_seen) {
      s.abandoned_seen = abandoned;
      reason = KeyframeReason::Abandoned;
    }
  }
  const uint64_t missing = s.datagram_counters->frames_missing.load();
  if (missing != s.frames_missing_seen) {
    s.frames_missing_seen = missing;
    if (!reason) reason = KeyframeReason::NeverArrived;
  }
  return reason;
}

void saturating_add(uint32_t& counter) {
  if (counter != UINT32_MAX) ++counter;
}

// Hands the packet to the decode thread; false when the thread is gone.
asio::awaitable<bool> queue_for_decoding(MediaSessionState& s, protocol::EncodedPacket& packet) {
  const uint16_t monitor = packet.monitor_id;
  const protocol::VideoCodec codec = packet.codec;
  QueueSend sent = s.decode_queue->try_send(packet);
  if (sent == QueueSend::Full) {
    saturating_add(s.window.dec_stalls);
    saturating_add(s.counters.dec_stalls);
    saturating_add(s.link_decoder_stalls);
    sent = co_await s.decode_queue->send_within(packet, kDecodeStallLimit);
  }
  if (sent == QueueSend::Closed) co_return false;
  if (sent == QueueSend::Full) {
    ++s.counters.stall_drops;
    if (!s.warned_decoder_stall) {
      s.warned_decoder_stall = true;
      TAVREN_LOG_WARN(log::kMediaPipelineTarget,
                      "video: the decoder is slower than frames are arriving; dropping a frame "
                      "and asking for a keyframe rather than stalling the session. Watch dec_ms "
                      "and dec_stalls on the lines below",
                      {{"limit_ms", kDecodeStallLimit.count()},
                       {"queue", kDecodeQueueCapacity},
                       {"codec", protocol::name(codec)}});
    }
    if (keyframe_ask_allowed(s.limiter, intra_only(codec), s.now())) {
      co_await request_keyframe_from_host(s, KeyframeReason::DecoderBehind, monitor, codec);
    }
  }
  co_return true;
}

asio::awaitable<void> on_video(MediaSessionState& s, protocol::EncodedPacket& packet) {
  // No rate bucket: both connect steps leave the rate limit off.
  s.window.video_bytes += packet.data.size();
  s.link_state.add_video_bytes(packet.data.size());
  if (!monitor_advertised(s.monitors, packet.monitor_id)) {
    ++s.counters.unplaceable_packets;
    // A refused screen was warned about at the opening.
    if (!s.warned_unadvertised && !screen_refused(s.refused_screens, packet.monitor_id)) {
      s.warned_unadvertised = true;
      TAVREN_LOG_WARN(log::kMediaPipelineTarget,
                      "session: the host is streaming a monitor it did not advertise; those "
                      "frames are dropped because nothing can place them",
                      {{"monitor_id", packet.monitor_id}, {"advertised", s.monitors.size()}});
    }
    co_return;
  }
  note_drift(s, packet.pts_ms);
  const std::optional<KeyframeReason> pending = datagram_loss_reason(s);
  const bool stands_alone = intra_only(packet.codec);
  const uint16_t monitor = packet.monitor_id;
  const protocol::VideoCodec codec = packet.codec;
  const bool keyframe = packet.keyframe;

  const PtsVerdict verdict = check_packet_pts(s.marks, packet);
  if (verdict != PtsVerdict::Admit) {
    ++s.counters.late_packets;
    if (verdict == PtsVerdict::Stale) {
      ++s.counters.stale_packets;
    } else if (keyframe_ask_allowed(s.limiter, stands_alone, s.now())) {
      co_await request_keyframe_from_host(s, KeyframeReason::ArrivedLate, monitor, codec);
    }
    co_return;
  }
  count_monitor_packet(s, monitor);
  s.last_rung = packet.rung;
  s.rungs.push_back(packet.rung);
  if (keyframe) s.limiter.last_ask.reset();

  if (!co_await queue_for_decoding(s, packet)) {
    s.end = Lost{};  // the decode thread is gone
    co_return;
  }
  if (pending && !keyframe && keyframe_ask_allowed(s.limiter, stands_alone, s.now())) {
    co_await request_keyframe_from_host(s, *pending, std::nullopt, codec);
  }
  maybe_log_statistics(s);
  if (s.link_schedule.on_video_packet()) {
    co_await send_link_report(s);
    s.tick_report_after = std::chrono::steady_clock::now() + kSessionTick;
  }
  // Client audio: neither caller gives the session an audio source to send.
}

}  // namespace

asio::awaitable<void> handle_host_message(MediaSessionState& s, Message& message) {
  if (auto* video = std::get_if<Message::Packet>(&message.message)) {
    co_await on_video(s, video->packet);
  } else if (auto* audio = std::get_if<Message::Audio>(&message.message)) {
    if (s.audio) s.audio->receive(std::move(audio->packet));
  } else if (const auto* error = std::get_if<Message::Error>(&message.message)) {
    s.end = HostError{error->text};
  } else if (std::holds_alternative<Message::End>(message.message)) {
    s.end = HostEnded{};
  } else if (const auto* reply = std::get_if<Message::EchoReply>(&message.message)) {
    on_echo_reply(s, reply->token);
  } else if (const auto* shape = std::get_if<Message::CursorShape>(&message.message)) {
    on_cursor_shape(s, *shape);
  } else if (const auto* state = std::get_if<Message::CursorState>(&message.message)) {
    if (s.start.cursor) {
      s.start.cursor->set_cursor_state(state->serial, state->x, state->y, state->visible);
    }
  } else if (const auto* embedded = std::get_if<Message::CursorEmbedded>(&message.message)) {
    if (s.start.cursor) s.start.cursor->set_cursor_embedded(embedded->embedded);
  } else if (const auto* changed = std::get_if<Message::HostDisplayChanged>(&message.message)) {
    on_display_changed(s, *changed);
  } else if (std::holds_alternative<Message::Clipboard>(message.message)) {
    on_stray_clipboard(s);
  }
  // A second Accepted is ignored.
}

}  // namespace tavren::media
