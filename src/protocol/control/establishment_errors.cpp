/*
 * Renders the errors of session establishment as diagnostic text, appended to what the caller's
 * string already holds. The record overloads name their type, add the members in declaration order
 * and close the record.
 */
#include "protocol/control/establishment_errors.hpp"

namespace tavren::protocol {

void append_diagnostic(std::string& out, BrokerPhase exchange) {
  // With two phases, whatever is not Authenticate prints as Session.
  out += exchange == BrokerPhase::Authenticate ? "Authenticate" : "Session";
}

void append_diagnostic(std::string& out, const BrokerRefused& error) {
  DiagnosticRecord(out, "BrokerRefused")
      .member("code", error.code)
      .member("message", error.message)
      .member("during", error.during)
      .close();
}

void append_diagnostic(std::string& out, const RelayRejected& error) {
  DiagnosticRecord(out, "RelayRejected").member("reason", error.reason).close();
}

void append_diagnostic(std::string& out, const NoRelayAddressInFamily& error) {
  DiagnosticRecord(out, "NoRelayAddressInFamily")
      .member("endpoint", error.endpoint)
      .member("family", error.family)
      .close();
}

}  // namespace tavren::protocol
