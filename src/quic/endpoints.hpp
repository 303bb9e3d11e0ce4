#pragma once

#include <string_view>

#include <asio/any_io_executor.hpp>

#include "platform/error.hpp"
#include "protocol/net_address.hpp"
#include "quic/client_config.hpp"
#include "quic/endpoint.hpp"
#include "quic/probe_socket.hpp"

namespace tavren::quic {

// "[::]:0" toward an IPv6 address that does not map an IPv4 one, otherwise "0.0.0.0:0".
protocol::SocketAddress bind_address_toward(const protocol::SocketAddress& toward);

// An endpoint over a new UDP socket bound at `bind`, with `config` as its default.
Result<SharedEndpoint> open_endpoint(const asio::any_io_executor& executor,
                                     SharedClientConfig config,
                                     const protocol::SocketAddress& bind);

// Standard verification against the deployment roots. The socket's family follows
// `toward`, so that IPv6 servers can be reached.
Result<SharedEndpoint> open_verified_endpoint(const asio::any_io_executor& executor,
                                              std::string_view alpn,
                                              const protocol::SocketAddress& toward);

// Accepts exactly the certificate of the pin.
Result<SharedEndpoint> open_pinned_endpoint(const asio::any_io_executor& executor,
                                            std::string_view alpn, std::string_view pin,
                                            const protocol::SocketAddress& toward);

// A relay client's endpoint: STUN on its socket goes to the probe channel.
struct ProbingEndpoint {
  SharedEndpoint endpoint;
  std::shared_ptr<ProbeSocket> socket;
  ProbeReceiver probes;
};

// Standard verification as its default; the relay connection brings its own configuration.
Result<ProbingEndpoint> open_probing_endpoint(const asio::any_io_executor& executor,
                                              std::string_view alpn,
                                              const protocol::SocketAddress& toward);

}  // namespace tavren::quic
