#include "protocol/establishment_errors.hpp"

#include "protocol/diagnostic.hpp"

namespace tavren::protocol {

std::string diagnostic_text(BrokerExchange exchange) {
  return exchange == BrokerExchange::Authenticate ? "Authenticate" : "Session";
}

std::string diagnostic_text(const BrokerRefused& error) {
  return diagnostic::Record("BrokerRefused")
      .member("code", diagnostic_text(error.code))
      .member("message", diagnostic::quoted(error.message))
      .member("during", diagnostic_text(error.during))
      .finish();
}

std::string diagnostic_text(const RelayRejected& error) {
  return diagnostic::Record("RelayRejected")
      .member("reason", diagnostic::quoted(error.reason))
      .finish();
}

std::string diagnostic_text(const NoRelayAddressInFamily& error) {
  return diagnostic::Record("NoRelayAddressInFamily")
      .member("endpoint", diagnostic::quoted(error.endpoint))
      .member("family", diagnostic_text(error.family))
      .finish();
}

}  // namespace tavren::protocol
