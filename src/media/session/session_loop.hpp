#pragma once

#include <cstdint>
#include <optional>

#include <asio/awaitable.hpp>

#include "media/session/media_session_state.hpp"

namespace tavren::media {

// Until the end reason is set.
asio::awaitable<void> run_session_loop(MediaSessionState& session);

// One message from the host-message channel.
asio::awaitable<void> handle_host_message(MediaSessionState& session,
                                          protocol::MediaHostToClient message);

// On the current media sending side; a failed send shows up later as a lost path.
asio::awaitable<bool> send_to_host(MediaSessionState& session,
                                   const protocol::ClientToMediaHost& message);

// Sends RequestKeyframe, counts it and logs it; the caller asked the limiter first.
asio::awaitable<void> request_keyframe_from_host(MediaSessionState& session, KeyframeReason reason,
                                                 std::optional<uint16_t> monitor,
                                                 std::optional<protocol::VideoCodec> codec);

asio::awaitable<void> send_link_report(MediaSessionState& session);

// The once-a-second statistics line, when a whole second has passed.
void maybe_log_statistics(MediaSessionState& session);

}  // namespace tavren::media
