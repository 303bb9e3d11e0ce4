#pragma once

#include <cstdint>
#include <optional>

#include <asio/awaitable.hpp>

#include "media/session/media_session_state.hpp"

namespace tavren::media {

// Until the end reason is set, or a part of the session ran out of memory.
asio::awaitable<void> run_session_loop(MediaSessionState& session);

// The decode thread or a stream reader ran out of memory: the session ends with an error.
bool ran_out_of_memory(const MediaSessionState& session);

// One message from the host-message channel; its payload may be taken over. By reference:
// a by-value argument of a co_await expression may be destroyed twice (g++ 12).
asio::awaitable<void> handle_host_message(MediaSessionState& session,
                                          protocol::MediaHostToClient& message);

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
