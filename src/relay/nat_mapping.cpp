/*
 * Compares the address a socket was seen at through the relay's main port with the one seen
 * through its second port, and returns both with the resulting mapping.
 */
#include "relay/nat_mapping.hpp"

namespace tavren::relay {
namespace {

protocol::NatMapping mapping_of(const protocol::SocketAddress& main,
                                const std::optional<protocol::SocketAddress>& alt) {
  using protocol::NatMapping;
  if (!alt) return NatMapping::Unknown;
  if (main.ip.family != alt->ip.family) return NatMapping::AddressChanges;
  if (main == *alt) return NatMapping::EndpointIndependent;
  // Full equality was ruled out above, so something beside the IP differs, such as port 4000
  // against 4001.
  if (main.ip == alt->ip) return NatMapping::PortDependent;
  return NatMapping::AddressChanges;
}

}  // namespace

NatCheck classify_nat_mapping(const protocol::SocketAddress& via_main,
                              const std::optional<protocol::SocketAddress>& via_alt) {
  return NatCheck{via_main, via_alt, mapping_of(via_main, via_alt)};
}

}  // namespace tavren::relay
