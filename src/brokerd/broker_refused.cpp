/*
 * Turns a broker's error response into an Error that carries both the typed refusal and a readable
 * text.
 */
#include "brokerd/broker_refused.hpp"

#include <fmt/format.h>

namespace tavren::brokerd {

std::string refusal_text(const protocol::BrokerRefused& refused) {
  if (refused.during == protocol::BrokerPhase::Authenticate) {
    return "authentication failed: " + refused.message;
  }
  return fmt::format("session refused ({}): {}", protocol::name(refused.code), refused.message);
}

Error broker_refused(protocol::ErrorResponse response, protocol::BrokerPhase during) {
  protocol::BrokerRefused refused{response.code, std::move(response.message), during};
  // Built before refused is moved into the Error, because the text is made from its message and
  // code.
  std::string text = refusal_text(refused);
  return Error::with(std::move(refused), std::move(text));
}

}  // namespace tavren::brokerd
