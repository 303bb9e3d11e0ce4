#pragma once

#include <cstdint>
#include <string>

#include "protocol/control/address_family.hpp"
#include "protocol/control/broker_messages.hpp"

namespace tavren::protocol {

// The broker request that an `Error` reply refused.
enum class BrokerPhase : uint8_t { Authenticate, Session };

// The broker answered an exchange with `Error`.
struct BrokerRefused {
  BrokerErrorCode code = BrokerErrorCode::Internal;
  std::string message;
  BrokerPhase during = BrokerPhase::Authenticate;
};

// The relay answered a `Hello` with `Rejected`.
struct RelayRejected {
  std::string reason;  // the relay's text, unchanged
};

// The relay's host name has no address in the family the grant asks for.
struct NoRelayAddressInFamily {
  std::string endpoint;  // as given
  AddressFamily family = AddressFamily::V4;
};

void append_diagnostic(std::string& out, BrokerPhase exchange);
void append_diagnostic(std::string& out, const BrokerRefused& error);
void append_diagnostic(std::string& out, const RelayRejected& error);
void append_diagnostic(std::string& out, const NoRelayAddressInFamily& error);

}  // namespace tavren::protocol
