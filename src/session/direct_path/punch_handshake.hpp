#pragma once

// The QUIC handshake over a punched path: from the relay socket, to the answered pair's
// remote address, accepting only the certificate of the grant's pin.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "session/direct_path/direct_path_state.hpp"

namespace tavren::session {

inline constexpr std::chrono::milliseconds kPunchHandshakeLimit{3000};

struct HandshakeAttempt {
  HandshakeReport report;
  std::shared_ptr<quic::Connection> connection;  // exactly when the handshake completed
};

// "3s", or "250ms" where the limit is not whole seconds.
std::string limit_text(std::chrono::milliseconds limit);

// Runs on the endpoint's strand, whatever the caller's executor. Logs its report either way.
asio::awaitable<HandshakeAttempt> punch_handshake(
    protocol::SocketAddress peer, quic::SharedEndpoint endpoint, quic::SharedClientConfig config,
    std::string peer_label, std::chrono::milliseconds limit = kPunchHandshakeLimit);

}  // namespace tavren::session
