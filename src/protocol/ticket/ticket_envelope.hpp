#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "protocol/diagnostic.hpp"

namespace tavren::protocol {

// The signed envelope around a ticket's descriptor, kept as read: nothing is decoded
// until the ticket is verified.
struct SignedTicket {
  uint8_t v = 0;                   // envelope version
  std::string payload;             // the descriptor's JSON, URL-safe base64 without padding
  std::string alg;                 // signature algorithm
  std::string sig;                 // DER ECDSA signature, URL-safe base64 without padding
  std::vector<std::string> chain;  // signer first, then intermediates; standard base64 DER

  friend bool operator==(const SignedTicket&, const SignedTicket&) = default;
};

// One JSON value (object or array of the five values) with only whitespace around it.
Result<SignedTicket> parse_signed_ticket_json(std::string_view bytes);

// The payload carries the descriptor and its media token, so it prints as the
// redaction mark.
void append_diagnostic(std::string& out, const SignedTicket& ticket);

}  // namespace tavren::protocol
