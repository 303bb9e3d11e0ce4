#pragma once

// A fresh endpoint and one QUIC handshake, as the viewer's connect makes them, with a
// configuration built beforehand: the bare transport the benchmarks' references time.

#include <memory>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/this_coro.hpp>

#include "protocol/net_address.hpp"
#include "quic/client_config.hpp"
#include "quic/connection.hpp"
#include "quic/endpoints.hpp"

namespace tavren::bench {

// The endpoint is kept beside its connection, which lives on the endpoint's strand.
struct BareConnection {
  quic::SharedEndpoint endpoint;
  std::shared_ptr<quic::Connection> connection;
};

inline asio::awaitable<std::optional<BareConnection>> bare_connection(
    quic::SharedClientConfig config, protocol::SocketAddress to) {
  auto executor = co_await asio::this_coro::executor;
  auto endpoint = quic::open_endpoint(executor, config, quic::bind_address_toward(to));
  if (!endpoint.ok()) co_return std::nullopt;
  auto connecting = (*endpoint)->connect(to, "localhost");
  auto connection = co_await std::move(connecting);
  if (!connection.ok()) co_return std::nullopt;
  co_return BareConnection{std::move(*endpoint), std::move(*connection)};
}

}  // namespace tavren::bench
