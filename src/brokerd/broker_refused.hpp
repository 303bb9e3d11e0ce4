#pragma once

#include <string>

#include "platform/error.hpp"
#include "protocol/control/broker_messages.hpp"
#include "protocol/control/establishment_errors.hpp"

namespace tavren::brokerd {

// "authentication failed: {message}" for a refused Authenticate (the code is not shown);
// "session refused ({code}): {message}" for a refused session request.
std::string refusal_text(const protocol::BrokerRefused& refused);

// The broker's `Error` reply to the request of `during`, recognisable as BrokerRefused.
Error broker_refused(protocol::ErrorResponse response, protocol::BrokerPhase during);

}  // namespace tavren::brokerd
