#include <optional>

#include "env/log.hpp"
#include "env/log_targets.hpp"
#include "env/repeat_limiter.hpp"
#include "media/session/session_loop.hpp"

namespace tavren::media {
namespace {

using Message = protocol::MediaHostToClient;

void on_echo_reply(MediaSessionState& s, uint64_t token) {
  if (const std::optional<uint32_t> rtt_ms = s.echo.on_reply(token, s.now())) {
    s.direct.note_echo_round_trip(*rtt_ms);
  }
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
  if (s.recipe.cursor) s.recipe.cursor->push_cursor_shape(shape);
}

void on_display_changed(MediaSessionState& s, const Message::HostDisplayChanged& changed) {
  if (s.recipe.host_layout) {
    resize_host_monitor(*s.recipe.host_layout, changed.monitor_id, changed.width, changed.height);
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

}  // namespace

void handle_host_message(MediaSessionState& s, Message& message) {
  if (auto* audio = std::get_if<Message::Audio>(&message.message)) {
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
    if (s.recipe.cursor) {
      s.recipe.cursor->set_cursor_state(state->serial, state->x, state->y, state->visible);
    }
  } else if (const auto* embedded = std::get_if<Message::CursorEmbedded>(&message.message)) {
    if (s.recipe.cursor) s.recipe.cursor->set_cursor_embedded(embedded->embedded);
  } else if (const auto* changed = std::get_if<Message::HostDisplayChanged>(&message.message)) {
    on_display_changed(s, *changed);
  } else if (std::holds_alternative<Message::Clipboard>(message.message)) {
    on_stray_clipboard(s);
  }
  // A second Accepted is ignored.
}

}  // namespace tavren::media
