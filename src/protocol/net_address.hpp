#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavren::protocol {

// An IPv4 or IPv6 address; an IPv4 address keeps its four octets in the first bytes.
struct IpAddress {
  enum class Family : uint8_t { V4, V6 };

  Family family = Family::V4;
  std::array<uint8_t, 16> octets{};

  static IpAddress v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
  static IpAddress v4(const std::array<uint8_t, 4>& octets);
  static IpAddress v6(const std::array<uint8_t, 16>& octets);

  bool is_v4() const { return family == Family::V4; }
  bool is_v6() const { return family == Family::V6; }
  size_t size() const { return is_v4() ? 4 : 16; }
  bool is_unspecified() const;
  bool is_loopback() const;

  friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

// An IP address and port; IPv6 also carries the flow label and scope identifier.
struct SocketAddress {
  IpAddress ip;
  uint16_t port = 0;
  uint32_t flow_info = 0;
  uint32_t scope_id = 0;

  friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

// Whether an IPv6 address maps an IPv4 one (::ffff:a.b.c.d).
bool is_v4_mapped(const IpAddress& ip);
// An IPv4-mapped address as the IPv4 address it maps, anything else unchanged: sockets,
// family tests and exact sender checks all compare the IPv4 form.
IpAddress canonical_ip(const IpAddress& ip);
// The same for a socket address; the IPv6 flow label and scope go with the IPv6 form.
SocketAddress canonical_address(const SocketAddress& address);

// Standard text: dotted decimal for IPv4, RFC 5952 for IPv6 ("2001:db8::1").
std::string to_string(const IpAddress& ip);
// "192.0.2.1:5000" or "[2001:db8::1]:443" ("[fe80::1%2]:443" with a scope).
std::string to_string(const SocketAddress& address);

// Strict readers: the text forms above and nothing else (no host names, no blanks, no
// IPv4 leading zeros, IPv6 only in brackets with an optional numeric zone).
std::optional<IpAddress> parse_ip_address(std::string_view text);
std::optional<SocketAddress> parse_socket_address(std::string_view text);

}  // namespace tavren::protocol
