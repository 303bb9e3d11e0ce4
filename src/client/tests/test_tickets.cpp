/*
 * Builds signed tickets, links and trust lists for the tests from the test deployment's keys. A
 * descriptor's JSON goes into ticket_file_text, which signs and wraps it, and ticket_link encodes
 * that whole text once more.
 */
#include "test_tickets.hpp"

#include <fmt/format.h>

#include "platform/base64.hpp"
#include "support/deployment_pki.hpp"
#include "trust/ticket_signature.hpp"

namespace tavren::client::testing {

using tavren::testing::deployment_pki;
using tavren::testing::der_of;

std::string descriptor_json(uint64_t expires_at_unix_ms, std::optional<std::string> desktop_name) {
  // The object is left open here so that the optional name can follow; the last line closes it.
  // The name is inserted without escaping, so it must not contain quotes or backslashes.
  std::string json =
      fmt::format(R"({{"session":"s-1","host":"h-1","desktop":"d-1","media_token":"secret-token",)"
                  R"("relay_endpoint":"127.0.0.1:9","via_relay":true,"expires_at_unix_ms":{})",
                  expires_at_unix_ms);
  if (desktop_name) json += fmt::format(R"(,"desktop_name":"{}")", *desktop_name);
  return json + "}";
}

std::string ticket_file_text(const std::string& signer, const std::string& descriptor) {
  const std::vector<uint8_t> bytes(descriptor.begin(), descriptor.end());
  const std::string signature =
      platform::base64url_encode(deployment_pki().sign(signer, trust::ticket_signed_bytes(bytes)));
  // The payload and signature use the URL alphabet of base64, but the certificate in the chain
  // uses the standard one.
  return fmt::format(R"({{"v":1,"payload":"{}","alg":"ES256","sig":"{}","chain":["{}"]}})",
                     platform::base64url_encode(descriptor), signature,
                     platform::base64_encode(der_of(signer)));
}

std::string ticket_link(const std::string& signer, const std::string& descriptor) {
  return "tavren://connect/" + platform::base64url_encode(ticket_file_text(signer, descriptor));
}

std::string trust_list_with(const std::string& root) {
  return deployment_pki()[root].pem;
}

}  // namespace tavren::client::testing
