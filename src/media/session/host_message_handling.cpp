/*
 * Applies host messages to the session, one call per message, by their kind. Audio goes to the
 * audio receiver, cursor and display news to the matching parts of the session's recipe, echo
 * replies to the round-trip figures, and an error or end message is recorded as the session's
 * outcome. Receivers that are absent make their messages do nothing. Log lines the host can
 * trigger repeatedly pass a limiter first.
 */
#include <optional>

#include "env/log.hpp"
#include "env/log_targets.hpp"
#include "env/repeat_limiter.hpp"
#include "media/session/media_session.hpp"

namespace tavren::media {

using Message = protocol::MediaHostToClient;

// Only a reply for which the echo tracker returns a round trip reaches the direct path; any other
// is ignored.
void MediaSession::on_echo_reply(uint64_t token) {
  if (const std::optional<uint32_t> rtt_ms = echo_.on_reply(token, now())) {
    direct_.note_echo_round_trip(*rtt_ms);
  }
}

void MediaSession::on_cursor_shape(const Message::CursorShape& shape) {
  const uint32_t pixels = uint32_t{shape.width} * shape.height;
  // Four bytes per pixel: a 32 by 32 shape must carry exactly 4096. The multiplication by four is
  // done in 64 bits so that it cannot wrap and match a shorter buffer. Zero pixels are refused
  // separately, since an empty buffer would otherwise match them.
  if (pixels == 0 || shape.rgba.size() != uint64_t{pixels} * 4) {
    if (const auto pass = host_lines_.malformed_cursor.admit(now())) {
      TAVREN_LOG_WARN(log::kMediaPipelineTarget, "cursor: refusing a malformed shape",
                      log::with_held_back({{"serial", shape.serial},
                                           {"width", shape.width},
                                           {"height", shape.height},
                                           {"len", shape.rgba.size()}},
                                          *pass));
    }
    return;
  }
  if (recipe_.cursor) recipe_.cursor->push_cursor_shape(shape);
}

void MediaSession::on_display_changed(const Message::HostDisplayChanged& changed) {
  // The layout is updated even when the limiter holds the log line back.
  if (recipe_.host_layout) {
    resize_host_monitor(*recipe_.host_layout, changed.monitor_id, changed.width, changed.height);
  }
  if (const auto pass = host_lines_.display_changed.admit(now())) {
    TAVREN_LOG_INFO(log::kMediaPipelineTarget,
                    "session: the host's display changed size; the layout has been updated",
                    log::with_held_back({{"monitor_id", changed.monitor_id},
                                         {"width", changed.width},
                                         {"height", changed.height}},
                                        *pass));
  }
}

// Clipboard updates travel on the clipboard lane; on the media stream they are stray.
void MediaSession::on_stray_clipboard() {
  if (const auto pass = host_lines_.stray_clipboard.admit(now())) {
    TAVREN_LOG_WARN(log::kMediaPipelineTarget,
                    "clipboard: the host sent an update for a session with no clipboard "
                    "redirection",
                    log::with_held_back({}, *pass));
  }
}

// The message is not const because the audio packet is moved out of it, so the caller must not use
// that packet afterwards. A video packet matches no branch and is left untouched.
void MediaSession::handle_host_message(Message& message) {
  if (auto* audio = std::get_if<Message::Audio>(&message.message)) {
    if (audio_) audio_->receive(std::move(audio->packet));
  } else if (const auto* error = std::get_if<Message::Error>(&message.message)) {
    // This only records the outcome; a later error or end message handled here would replace it.
    end_ = HostError{error->text};
  } else if (std::holds_alternative<Message::End>(message.message)) {
    end_ = HostEnded{};
  } else if (const auto* reply = std::get_if<Message::EchoReply>(&message.message)) {
    on_echo_reply(reply->token);
  } else if (const auto* shape = std::get_if<Message::CursorShape>(&message.message)) {
    on_cursor_shape(*shape);
  } else if (const auto* state = std::get_if<Message::CursorState>(&message.message)) {
    if (recipe_.cursor) {
      recipe_.cursor->set_cursor_state(state->serial, state->x, state->y, state->visible);
    }
  } else if (const auto* embedded = std::get_if<Message::CursorEmbedded>(&message.message)) {
    if (recipe_.cursor) recipe_.cursor->set_cursor_embedded(embedded->embedded);
  } else if (const auto* changed = std::get_if<Message::HostDisplayChanged>(&message.message)) {
    on_display_changed(*changed);
  } else if (std::holds_alternative<Message::Clipboard>(message.message)) {
    on_stray_clipboard();
  }
  // A second Accepted is ignored.
}

}  // namespace tavren::media
