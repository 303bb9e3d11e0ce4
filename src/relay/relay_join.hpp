#pragma once

#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "platform/error.hpp"
#include "protocol/control/address_family.hpp"
#include "protocol/control/relay_messages.hpp"
#include "quic/connection.hpp"
#include "quic/endpoint.hpp"
#include "quic/probe_socket.hpp"
#include "relay/nat_mapping.hpp"
#include "relay/relay_endpoint.hpp"

namespace tavren::relay {

inline constexpr std::string_view kRelayAlpn = "vesk-relay/1";

struct RelayJoinRequest {
  protocol::SessionId session;
  std::string token;           // the grant's media token: a credential, never logged
  std::string relay_endpoint;  // "host:port"
  protocol::RelayRole role = protocol::RelayRole::Client;
  std::optional<protocol::AddressFamily> family;  // none: any
};

// A joined relay session. The caller owns all of it; the connection and the hello stream
// carry the media session from here on.
struct RelayJoin {
  quic::SharedEndpoint endpoint;  // a probing endpoint
  quic::ProbeChannel probes;
  std::shared_ptr<quic::Connection> connection;
  quic::Stream hello_stream;
  bool datagrams = false;
  std::optional<protocol::SocketAddress> reflexive;  // never IPv4-mapped
  std::optional<NatCheck> nat_check;                 // none without a reflexive address
};

// Connects to the relay, says hello and, when the relay reports a reflexive address and a
// second port, checks the NAT mapping. Runs on a strand (or a context run by one thread):
// the endpoint it opens uses the caller's executor.
asio::awaitable<Result<RelayJoin>> relay_join(const RelayJoinRequest& request,
                                              const NameLookup& lookup = system_name_lookup());

}  // namespace tavren::relay
