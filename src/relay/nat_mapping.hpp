#pragma once

#include <optional>
#include <string>

#include "protocol/media/media_host_messages.hpp"
#include "protocol/net_address.hpp"

namespace tavren::relay {

// How this socket's NAT mapped it toward the relay's two ports.
struct NatCheck {
  protocol::SocketAddress via_main;                // the reflexive address of the ready reply
  std::optional<protocol::SocketAddress> via_alt;  // the second port's answer, if one came
  protocol::NatMapping mapping = protocol::NatMapping::Unknown;

  friend bool operator==(const NatCheck&, const NatCheck&) = default;
};

NatCheck classify_nat_mapping(const protocol::SocketAddress& via_main,
                              const std::optional<protocol::SocketAddress>& via_alt);

}  // namespace tavren::relay
