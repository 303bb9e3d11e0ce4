/*
 * Builds endpoints in layers: a bind address is derived from the remote address, a UDP socket is
 * created there, and Endpoint::open receives it with a default client configuration. The verified
 * and pinned openers differ only in the configuration they obtain first, and the probing opener
 * puts a probe socket on top of a verified endpoint. A failing step returns its error at once, so
 * the steps after it do not run.
 */
#include "quic/endpoints.hpp"

#include <algorithm>

#include "quic/client_configs.hpp"
#include "quic/udp_socket.hpp"

namespace tavren::quic {

protocol::SocketAddress bind_address_toward(const protocol::SocketAddress& toward) {
  const auto& o = toward.ip.octets;
  // An IPv4-mapped address is ten zero octets followed by ff ff. It counts as IPv4 here even
  // though is_v6() holds for it, so both tests are needed below.
  const bool mapped = std::all_of(o.begin(), o.begin() + 10, [](uint8_t b) { return b == 0; }) &&
                      o[10] == 0xff && o[11] == 0xff;
  protocol::SocketAddress bind;
  if (toward.ip.is_v6() && !mapped) bind.ip.family = protocol::IpAddress::Family::V6;
  return bind;
}

Result<SharedEndpoint> open_endpoint(const asio::any_io_executor& executor,
                                     SharedClientConfig config,
                                     const protocol::SocketAddress& bind) {
  TAVREN_ASSIGN_OR_RETURN(auto socket, create_udp_socket(bind));
  return Endpoint::open(executor, std::move(socket), std::move(config));
}

Result<SharedEndpoint> open_verified_endpoint(const asio::any_io_executor& executor,
                                              std::string_view alpn,
                                              const protocol::SocketAddress& toward) {
  TAVREN_ASSIGN_OR_RETURN(auto config, verified_client_config(alpn));
  return open_endpoint(executor, std::move(config), bind_address_toward(toward));
}

Result<SharedEndpoint> open_pinned_endpoint(const asio::any_io_executor& executor,
                                            std::string_view alpn, std::string_view pin,
                                            const protocol::SocketAddress& toward) {
  TAVREN_ASSIGN_OR_RETURN(auto config, pinned_endpoint_config(alpn, pin));
  return open_endpoint(executor, std::move(config), bind_address_toward(toward));
}

Result<ProbingEndpoint> open_probing_endpoint(const asio::any_io_executor& executor,
                                              std::string_view alpn,
                                              const protocol::SocketAddress& toward) {
  TAVREN_ASSIGN_OR_RETURN(auto endpoint, open_verified_endpoint(executor, alpn, toward));
  // The probe socket is made from the endpoint, so this has to come before the endpoint is moved
  // into the result.
  auto [socket, probes] = new_probe_socket(endpoint);
  return ProbingEndpoint{std::move(endpoint), std::move(socket), std::move(probes)};
}

}  // namespace tavren::quic
