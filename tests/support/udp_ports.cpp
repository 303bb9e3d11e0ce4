/*
 * Answers questions about UDP ports by binding a short-lived socket and looking at the outcome.
 * Both functions build the endpoint through the same parser and bind through the same helper, and
 * the socket closes on return, so neither keeps the port.
 */
#include "support/udp_ports.hpp"

#include <optional>

#include <fmt/format.h>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

namespace tavren::testing {
namespace {

std::optional<asio::ip::udp::endpoint> parse(const std::string& ip, uint16_t port) {
  asio::error_code error;
  const auto address = asio::ip::make_address(ip, error);
  if (error) return std::nullopt;
  return asio::ip::udp::endpoint(address, port);
}

// Without SO_REUSEADDR the bind fails exactly when another socket holds the port.
asio::error_code try_bind(asio::ip::udp::socket& socket, const asio::ip::udp::endpoint& at) {
  asio::error_code error;
  socket.open(at.protocol(), error);
  if (!error) socket.bind(at, error);
  return error;
}

}  // namespace

Result<uint16_t> free_udp_port(const std::string& ip) {
  // Port 0 leaves the choice to the system; local_endpoint then tells which port it gave.
  const auto address = parse(ip, 0);
  if (!address) return Error(fmt::format("not a numeric address: {}", ip));
  asio::io_context io;
  asio::ip::udp::socket socket(io);
  if (const auto error = try_bind(socket, *address)) {
    return Error(fmt::format("binding a UDP socket on {}: {}", ip, error.message()));
  }
  asio::error_code error;
  const auto bound = socket.local_endpoint(error);
  if (error) return Error(fmt::format("reading a UDP socket's port: {}", error.message()));
  return bound.port();
}

// Only address_in_use counts as bound: a malformed address, or a bind failing for another reason,
// such as an address this machine lacks, gives false.
bool udp_port_bound(const std::string& ip, uint16_t port) {
  const auto address = parse(ip, port);
  if (!address) return false;
  asio::io_context io;
  asio::ip::udp::socket socket(io);
  return try_bind(socket, *address) == asio::error::address_in_use;
}

}  // namespace tavren::testing
