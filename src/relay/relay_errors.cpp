/*
 * Builds relay errors that carry both a readable text and a typed detail, so callers can show the
 * one and search for the other.
 */
#include "relay/relay_errors.hpp"

#include <fmt/format.h>

namespace tavren::relay {

Error relay_rejected(std::string reason) {
  // The text is built before the next statement moves the reason into the detail.
  std::string text = "relay rejected: " + reason;
  return Error::with(protocol::RelayRejected{std::move(reason)}, std::move(text));
}

std::string no_relay_address_text(const protocol::NoRelayAddressInFamily& error) {
  const char* family = error.family == protocol::AddressFamily::V4 ? "IPv4" : "IPv6";
  const std::string gap(14, ' ');
  return fmt::format(
      "the portal saw this computer at its {0} address, and the relay ({1}) has no {0} "
      "address.{2}The relay only accepts a session from the address the portal saw, so this "
      "session cannot start{2}from this network. The deployment's relay needs an {0} address.",
      family, error.endpoint, gap);
}

Error no_relay_address_in_family(std::string endpoint, protocol::AddressFamily family) {
  protocol::NoRelayAddressInFamily detail{std::move(endpoint), family};
  // The sentence reads the endpoint out of the detail, so it must be formed before the detail is
  // moved.
  std::string text = no_relay_address_text(detail);
  return Error::with(std::move(detail), std::move(text));
}

}  // namespace tavren::relay
