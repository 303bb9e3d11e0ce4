/*
 * Tests the bytes a ticket signature covers and the check of that signature. The test PKI signs
 * with the named certificate's key, and the verifier gets the matching or a deliberately wrong
 * certificate, message or signature.
 */
#include "trust/ticket_signature.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/deployment_pki.hpp"

namespace tavren::trust {
namespace {

using testing::deployment_pki;
using testing::der_of;
using testing::raw_r_s;

Bytes payload_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

TEST(TicketSignedBytes, DomainThenZeroThenPayload) {
  const Bytes bytes = ticket_signed_bytes(payload_of("{\"a\":1}"));
  // The 15 characters of the domain and the zero byte make 16; the payload adds 7.
  ASSERT_EQ(bytes.size(), 16u + 7u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 15), "tavren-ticket/1");
  EXPECT_EQ(bytes[15], 0);
  EXPECT_EQ(std::string(bytes.begin() + 16, bytes.end()), "{\"a\":1}");
  EXPECT_EQ(ticket_signed_bytes({}).size(), 16u);
}

class TicketSignature : public ::testing::Test {
 protected:
  // Must stay above signed_bytes, which is initialised from it: members are set up in order of
  // declaration.
  const Bytes payload = payload_of(R"({"session":"s1","host":"h1"})");
  const Bytes signed_bytes = ticket_signed_bytes(payload);
};

TEST_F(TicketSignature, AcceptsWhatTheSignersKeySigned) {
  const Bytes signature = deployment_pki().sign("signer", signed_bytes);
  EXPECT_TRUE(verify_ecdsa_p256_sha256(der_of("signer"), signed_bytes, signature));
}

TEST_F(TicketSignature, RefusesChangedBytesOtherKeysAndOtherForms) {
  const Bytes signature = deployment_pki().sign("signer", signed_bytes);

  Bytes changed = signed_bytes;
  // Flips the lowest bit of the last byte, which belongs to the payload: the closing brace 0x7d
  // becomes 0x7c.
  changed.back() ^= 0x01;
  EXPECT_FALSE(verify_ecdsa_p256_sha256(der_of("signer"), changed, signature));
  // The same r and s in another encoding: the numbers are right, but just the DER form is
  // accepted.
  EXPECT_FALSE(verify_ecdsa_p256_sha256(der_of("signer"), signed_bytes, raw_r_s(signature)));
  EXPECT_FALSE(verify_ecdsa_p256_sha256(der_of("signer"), signed_bytes, {}));
  // Another deployment certificate's key did not make this signature.
  EXPECT_FALSE(
      verify_ecdsa_p256_sha256(der_of("signer-below-intermediate"), signed_bytes, signature));
}

TEST_F(TicketSignature, OnlyP256KeysCanSign) {
  for (const char* signer : {"p384-signer", "ed25519-signer"}) {
    // Each key signs for itself, so the signature fits its certificate and the refusal can only
    // come from the kind of key.
    const Bytes own_signature = deployment_pki().sign(signer, signed_bytes);
    const auto status = verify_ecdsa_p256_sha256(der_of(signer), signed_bytes, own_signature);
    ASSERT_FALSE(status) << signer;
    EXPECT_EQ(status.error().full(), "the signer's key is not an elliptic-curve key on P-256");
  }
}

}  // namespace
}  // namespace tavren::trust
