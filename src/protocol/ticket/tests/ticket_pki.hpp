#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/ticket/ticket_envelope.hpp"
#include "support/test_pki.hpp"

namespace tavren::protocol::testing {

// 2030-06-01T00:00:00Z: inside the validity of every ordinary test certificate.
inline constexpr int64_t kTestNow = 1906502400;

// A deployment root with ticket signers below it, a foreign root, and the faulty
// certificates verification must refuse. Made lazily, once per process.
tavren::testing::TestPki& ticket_pki();

std::vector<uint8_t> der_of(const std::string& name);

// A version-1 ES256 envelope around `descriptor_json`, signed with `signer`'s key, its
// chain being the signer and then `intermediates`.
SignedTicket signed_ticket(const std::string& signer, const std::string& descriptor_json,
                           const std::vector<std::string>& intermediates = {});

}  // namespace tavren::protocol::testing
