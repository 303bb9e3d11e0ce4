/*
 * Builds signed tickets for tests from the keys and certificates of the test deployment. The
 * signature covers `trust::ticket_signed_bytes` of the raw JSON bytes, not of the base64 text. The
 * JSON is not parsed here, so text that is no descriptor can be signed too.
 */
#include "ticket_pki.hpp"

#include "platform/base64.hpp"
#include "trust/ticket_signature.hpp"

namespace tavren::protocol::testing {
namespace {

using tavren::testing::deployment_pki;
using tavren::testing::der_of;

std::vector<uint8_t> bytes_of(const std::string& text) {
  return {text.begin(), text.end()};
}

}  // namespace

SignedTicket signed_ticket(const std::string& signer, const std::string& descriptor_json,
                           const std::vector<std::string>& intermediates) {
  SignedTicket ticket;
  ticket.v = 1;
  ticket.alg = "ES256";
  ticket.payload = platform::base64url_encode(descriptor_json);
  ticket.sig = platform::base64url_encode(
      deployment_pki().sign(signer, trust::ticket_signed_bytes(bytes_of(descriptor_json))));
  // Chain entries are standard base64, unlike the URL-safe payload and signature.
  ticket.chain.push_back(platform::base64_encode(der_of(signer)));
  for (const std::string& name : intermediates) {
    ticket.chain.push_back(platform::base64_encode(der_of(name)));
  }
  return ticket;
}

}  // namespace tavren::protocol::testing
