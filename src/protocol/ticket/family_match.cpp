/*
 * Decides whether a socket address belongs to an address family, reading the IP alone and judging
 * mapped addresses by their last twelve bytes' prefix.
 */
#include "protocol/ticket/family_match.hpp"

#include <algorithm>

namespace tavren::protocol {
namespace {

bool is_v4_mapped(const IpAddress& ip) {
  const auto& o = ip.octets;
  return std::all_of(o.begin(), o.begin() + 10, [](uint8_t b) { return b == 0; }) &&
         o[10] == 0xff && o[11] == 0xff;
}

AddressFamily family_of(const IpAddress& ip) {
  // Asking is_v4 first means the octet pattern is tested for IPv6 addresses alone.
  return ip.is_v4() || is_v4_mapped(ip) ? AddressFamily::V4 : AddressFamily::V6;
}

}  // namespace

bool family_matches(AddressFamily family, const SocketAddress& address) {
  return family_of(address.ip) == family;
}

}  // namespace tavren::protocol
