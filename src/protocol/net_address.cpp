/*
 * Builds, classifies, prints and parses IP and socket addresses. Conversion between binary and
 * text is left to the platform functions, while the code here handles brackets, zones and ports.
 * Parsing splits the text first, then requires the address family that the notation implies, and
 * returns nothing as soon as one part fails.
 */
#include "protocol/net_address.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "platform/ip_text.hpp"

namespace tavren::protocol {
namespace {

// A decimal number of at most `max` with digits only (no sign, no blanks).
template <typename T>
std::optional<T> parse_decimal(std::string_view text, uint64_t max) {
  // Ten digits are enough for 4294967295 and cannot overflow the 64-bit value, which is why the
  // from_chars result needs no check. Leading zeros count towards the ten.
  if (text.empty() || text.size() > 10) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  uint64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value > max) return std::nullopt;
  return static_cast<T>(value);
}

}  // namespace

IpAddress IpAddress::v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return v4({a, b, c, d});
}

IpAddress IpAddress::v4(const std::array<uint8_t, 4>& octets) {
  IpAddress ip;
  // The other 12 octets stay zero; equality compares all 16, so leftovers there would make equal
  // IPv4 addresses differ.
  std::copy(octets.begin(), octets.end(), ip.octets.begin());
  return ip;
}

IpAddress IpAddress::v6(const std::array<uint8_t, 16>& octets) {
  IpAddress ip;
  ip.family = Family::V6;
  ip.octets = octets;
  return ip;
}

bool IpAddress::is_unspecified() const {
  return std::all_of(octets.begin(), octets.begin() + static_cast<long>(size()),
                     [](uint8_t o) { return o == 0; });
}

bool IpAddress::is_loopback() const {
  if (is_v4()) return octets[0] == 127;
  return std::all_of(octets.begin(), octets.begin() + 15, [](uint8_t o) { return o == 0; }) &&
         octets[15] == 1;
}

bool is_v4_mapped(const IpAddress& ip) {
  const auto& o = ip.octets;
  return ip.is_v6() && std::all_of(o.begin(), o.begin() + 10, [](uint8_t b) { return b == 0; }) &&
         o[10] == 0xff && o[11] == 0xff;
}

IpAddress canonical_ip(const IpAddress& ip) {
  if (!is_v4_mapped(ip)) return ip;
  return IpAddress::v4({ip.octets[12], ip.octets[13], ip.octets[14], ip.octets[15]});
}

SocketAddress canonical_address(const SocketAddress& address) {
  if (!is_v4_mapped(address.ip)) return address;
  return SocketAddress{canonical_ip(address.ip), address.port};
}

std::string to_string(const IpAddress& ip) {
  return platform::ip_text(ip.is_v4() ? platform::IpFamily::V4 : platform::IpFamily::V6,
                           ip.octets.data());
}

std::string to_string(const SocketAddress& address) {
  if (address.ip.is_v4()) return fmt::format("{}:{}", to_string(address.ip), address.port);
  // Scope 0 means no zone and is left out. The flow label is not printed in either form, so it
  // does not survive a trip through text.
  if (address.scope_id != 0) {
    return fmt::format("[{}%{}]:{}", to_string(address.ip), address.scope_id, address.port);
  }
  return fmt::format("[{}]:{}", to_string(address.ip), address.port);
}

std::optional<IpAddress> parse_ip_address(std::string_view text) {
  // The longest text form: an IPv6 address ending in a dotted IPv4 one.
  constexpr size_t kLongestAddress = 45;
  if (text.empty() || text.size() > kLongestAddress) return std::nullopt;
  const std::string copy(text);
  IpAddress ip;
  if (platform::parse_ip_text(platform::IpFamily::V4, copy, ip.octets.data())) return ip;
  if (platform::parse_ip_text(platform::IpFamily::V6, copy, ip.octets.data())) {
    ip.family = IpAddress::Family::V6;
    return ip;
  }
  return std::nullopt;
}

std::optional<SocketAddress> parse_socket_address(std::string_view text) {
  SocketAddress address;
  std::string_view host;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    // If the bracket is the last character, substr gives an empty view rather than throwing, and
    // the comparison fails. Passing it also guarantees that close + 2 is a valid start for the
    // port.
    if (close == std::string_view::npos || text.substr(close + 1, 1) != ":") return std::nullopt;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    // The zone is cut off before the address is parsed: "[fe80::1%2]:443" gives scope 2, host
    // "fe80::1" and port "443".
    if (const size_t percent = host.find('%'); percent != std::string_view::npos) {
      const auto zone = parse_decimal<uint32_t>(host.substr(percent + 1), UINT32_MAX);
      if (!zone) return std::nullopt;
      address.scope_id = *zone;
      host = host.substr(0, percent);
    }
    const auto ip = parse_ip_address(host);
    if (!ip || !ip->is_v6()) return std::nullopt;
    address.ip = *ip;
  } else {
    // The first colon ends the host, so an unbracketed "::1" has an empty host and is refused.
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto ip = parse_ip_address(text.substr(0, colon));
    if (!ip || !ip->is_v4()) return std::nullopt;
    address.ip = *ip;
    port = text.substr(colon + 1);
  }
  // An empty port or 65536 fails here, while 0 is accepted.
  const auto number = parse_decimal<uint16_t>(port, 65535);
  if (!number) return std::nullopt;
  address.port = *number;
  return address;
}

}  // namespace tavren::protocol
