#pragma once

#include <asio/awaitable.hpp>

#include "media/session/media_session.hpp"

namespace tavren::media {

// Until the end reason is set, or a part of the session ran out of memory.
asio::awaitable<void> run_session_loop(MediaSessionState& session);

// The decode thread or a stream reader ran out of memory: the session ends with an error.
bool ran_out_of_memory(const MediaSessionState& session);

// One host message other than video; its payload may be taken over.
void handle_host_message(MediaSessionState& session, protocol::MediaHostToClient& message);

// On the current media sending side; a failed send shows up later as a lost path.
asio::awaitable<bool> send_to_host(MediaSessionState& session,
                                   const protocol::ClientToMediaHost& message);

}  // namespace tavren::media
