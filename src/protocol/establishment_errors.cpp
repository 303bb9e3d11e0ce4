/*
 * Prints the errors of connection setup as diagnostic records, with free texts quoted and escaped,
 * and with enum members printed through their own overloads.
 */
#include "protocol/establishment_errors.hpp"

#include "protocol/control_diagnostic.hpp"

namespace tavren::protocol {

// Any value but Authenticate prints as "Session", so a further enumerator would need its own
// branch.
std::string diagnostic_text(BrokerExchange exchange) {
  return exchange == BrokerExchange::Authenticate ? "Authenticate" : "Session";
}

std::string diagnostic_text(const BrokerRefused& error) {
  return diag::Record("BrokerRefused")
      .member("code", diagnostic_text(error.code))
      .member("message", diag::quoted(error.message))
      .member("during", diagnostic_text(error.during))
      .finish();
}

std::string diagnostic_text(const RelayRejected& error) {
  return diag::Record("RelayRejected").member("reason", diag::quoted(error.reason)).finish();
}

std::string diagnostic_text(const NoRelayAddressInFamily& error) {
  return diag::Record("NoRelayAddressInFamily")
      .member("endpoint", diag::quoted(error.endpoint))
      .member("family", diagnostic_text(error.family))
      .finish();
}

}  // namespace tavren::protocol
