#pragma once

#include <string>
#include <vector>

#include "protocol/ticket/ticket_envelope.hpp"
#include "support/deployment_pki.hpp"

namespace tavren::protocol::testing {

// A version-1 ES256 envelope around `descriptor_json`, signed with the key of `signer` from
// the test deployment, its chain being the signer and then `intermediates`.
SignedTicket signed_ticket(const std::string& signer, const std::string& descriptor_json,
                           const std::vector<std::string>& intermediates = {});

}  // namespace tavren::protocol::testing
