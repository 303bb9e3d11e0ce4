#pragma once

#include <memory>

#include <asio/awaitable.hpp>

#include "media/datagram/datagram_receiver.hpp"
#include "quic/connection.hpp"

namespace tavren::media {

// One datagram receive task: reads the connection's datagrams until reception fails or
// the host-message channel closes. Runs on the connection's executor.
asio::awaitable<void> receive_datagrams(std::shared_ptr<quic::Connection> connection,
                                        DatagramShared shared);

}  // namespace tavren::media
