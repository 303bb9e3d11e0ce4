#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "platform/error.hpp"
#include "protocol/control/address_family.hpp"
#include "protocol/net_address.hpp"

namespace tavren::relay {

// Where a relay is reached and the name its certificate is checked against.
struct RelayTarget {
  protocol::SocketAddress address;  // never IPv4-mapped
  std::string server_name;
};

// Looks a host and port up; the resolver's error text on failure.
using NameLookup = std::function<asio::awaitable<Result<std::vector<protocol::SocketAddress>>>(
    const std::string& host, const std::string& port)>;

// The system resolver, asynchronously.
NameLookup system_name_lookup();

// "host:port" or "[v6]:port". An IP literal is taken as it is (server name "localhost");
// a name is looked up and the first address of `family` taken (its lower-case form is the
// server name). An IPv4-mapped address counts, and is returned, as IPv4.
asio::awaitable<Result<RelayTarget>> resolve_relay_endpoint(
    std::string_view text, std::optional<protocol::AddressFamily> family, const NameLookup& lookup);

}  // namespace tavren::relay
