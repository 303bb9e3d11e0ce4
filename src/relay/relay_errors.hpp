#pragma once

#include <string>

#include "platform/error.hpp"
#include "protocol/control/establishment_errors.hpp"

namespace tavren::relay {

// "relay rejected: " and the relay's reason, carrying `RelayRejected`.
Error relay_rejected(std::string reason);

// The sentence that explains a relay without an address in the family the portal saw.
std::string no_relay_address_text(const protocol::NoRelayAddressInFamily& error);
// That sentence, carrying `NoRelayAddressInFamily`.
Error no_relay_address_in_family(std::string endpoint, protocol::AddressFamily family);

}  // namespace tavren::relay
