#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_pki.hpp"

namespace tavren::testing {

// 2030-06-01T00:00:00Z: inside the validity of every ordinary test certificate.
inline constexpr int64_t kTestNow = 1906502400;

// The test deployment: a P-256 root with ticket signers and relays below it, a foreign
// root, and the faulty certificates the checks must refuse. Made lazily, once per process:
// a test process makes only the certificates it asks for.
TestPki& deployment_pki();

// The named certificate of the test deployment, as DER.
std::vector<uint8_t> der_of(const std::string& name);

// The fixed 64-byte r||s form of a DER ECDSA P-256 signature.
std::vector<uint8_t> raw_r_s(const std::vector<uint8_t>& der_signature);

}  // namespace tavren::testing
