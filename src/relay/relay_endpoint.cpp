/*
 * Turns endpoint text into one relay address and the name to check its certificate against. The
 * text is split into host and port first; an IP literal then goes straight to the address parser,
 * while a name goes through the injected lookup and the first address of the wanted family wins.
 * Both paths end in a canonical address or an error that quotes the endpoint.
 */
#include "relay/relay_endpoint.hpp"

#include <fmt/format.h>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/udp.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "quic/socket_address.hpp"
#include "relay/relay_errors.hpp"

namespace tavren::relay {
namespace {

struct HostPort {
  std::string host;
  std::string port;
};

std::optional<HostPort> split_host_port(std::string_view text) {
  HostPort split;
  if (text.starts_with('[')) {
    // "[::1]4433" and "[::1:4433" both fail here: the first has no colon after the bracket, the
    // second no closing bracket.
    const size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return std::nullopt;
    }
    split.host = std::string(text.substr(1, close - 1));
    split.port = std::string(text.substr(close + 2));
  } else {
    // The last colon separates the port, so an unbracketed "::1:4433" splits into "::1" and
    // "4433"; literal_target then refuses the whole text.
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    split.host = std::string(text.substr(0, colon));
    split.port = std::string(text.substr(colon + 1));
  }
  if (split.host.empty() || split.port.empty()) return std::nullopt;
  return split;
}

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

Result<RelayTarget> literal_target(std::string_view text,
                                   std::optional<protocol::AddressFamily> family) {
  // The address parser gives no reason of its own; the whole-text form is what failed.
  const auto address = protocol::parse_socket_address(text);
  if (!address) {
    return Error(
        fmt::format("relay endpoint {} is not a socket address: invalid socket address "
                    "syntax",
                    text));
  }
  if (family && !protocol::family_matches(*family, *address)) {
    return no_relay_address_in_family(std::string(text), *family);
  }
  return RelayTarget{protocol::canonical_address(*address), "localhost"};
}

}  // namespace

NameLookup system_name_lookup() {
  return
      [](const std::string& host,
         const std::string& port) -> asio::awaitable<Result<std::vector<protocol::SocketAddress>>> {
        asio::ip::udp::resolver resolver(co_await asio::this_coro::executor);
        // as_tuple hands the error code back as a value; plain use_awaitable would throw it past
        // the Result return.
        auto [ec, entries] = co_await resolver.async_resolve(
            host, port, asio::experimental::as_tuple(asio::use_awaitable));
        if (ec) co_return Error(ec.message());
        std::vector<protocol::SocketAddress> addresses;
        for (const auto& entry : entries) {
          const auto endpoint = entry.endpoint();
          // Entries that don't convert are dropped, so the list can be empty without an error; the
          // caller checks for that.
          if (auto address =
                  quic::from_native(endpoint.data(), static_cast<socklen_t>(endpoint.size()))) {
            addresses.push_back(*address);
          }
        }
        co_return addresses;
      };
}

asio::awaitable<Result<RelayTarget>> resolve_relay_endpoint(
    std::string_view text, std::optional<protocol::AddressFamily> family,
    const NameLookup& lookup) {
  // A view doesn't keep its characters alive, so they are copied before the lookup can suspend;
  // the later errors read this copy.
  const std::string endpoint(text);
  const auto split = split_host_port(endpoint);
  if (!split) co_return Error(fmt::format("relay endpoint {} is not host:port", endpoint));
  if (protocol::parse_ip_address(split->host)) co_return literal_target(endpoint, family);

  TAVREN_CO_ASSIGN_OR_RETURN(const auto looked_up, co_await lookup(split->host, split->port),
                             Folded{fmt::format("relay endpoint {} did not resolve", endpoint)});
  if (looked_up.empty()) {
    co_return Error(fmt::format("relay endpoint {} resolved to no addresses", endpoint));
  }
  for (const auto& address : looked_up) {
    if (!family || protocol::family_matches(*family, address)) {
      co_return RelayTarget{protocol::canonical_address(address), ascii_lower(split->host)};
    }
  }
  // The family is set here: without one, the loop returns at the first address of the non-empty
  // list.
  co_return no_relay_address_in_family(endpoint, *family);
}

}  // namespace tavren::relay
