/*
 * Tests the two ways a server certificate is accepted: by a path to a trusted root, or by a pinned
 * digest. The path tests vary the name, time, purpose, issuers and anchors against test PKI
 * certificates and check which failure comes back, by kind or by full text. The pin tests need no
 * roots, name or time, only the certificate's bytes and the pin text. Both kinds of check return a
 * Status whose error can be searched for a typed cause.
 */
#include "trust/server_checks.hpp"

#include <gtest/gtest.h>

#include "platform/text.hpp"
#include "support/deployment_pki.hpp"
#include "trust/path_failure.hpp"
#include "trust/pin.hpp"

namespace tavren::trust {
namespace {

using testing::der_of;
using testing::kTestNow;

RootSet anchors_of(std::vector<Der> roots) {
  return trust_anchors_from(roots).roots;
}

RootSet deployment_anchors() {
  return anchors_of({der_of("root")});
}

// Null means either success or an error of another type, so callers must rule out null before they
// look at the kind.
const PathFailure* path_failure(const Status& status) {
  return status ? nullptr : status.error().find<PathFailure>();
}

TEST(RelayCertificate, PassesWithTheRelayPurposeByNameOrAddress) {
  const auto anchors = deployment_anchors();
  // One certificate serves both forms, so a host given as an IP address is matched as well as a
  // DNS name.
  for (const char* name : {"relay.example.test", "127.0.0.1"}) {
    EXPECT_TRUE(check_relay_certificate(der_of("relay"), {}, anchors, name, kTestNow)) << name;
  }
  // RSA chains are ordinary for TLS servers.
  EXPECT_TRUE(check_relay_certificate(der_of("relay-below-rsa-root"), {},
                                      anchors_of({der_of("rsa-root")}), "relay.example.test",
                                      kTestNow));
}

TEST(RelayCertificate, StandardFailuresComeUnchanged) {
  const auto anchors = deployment_anchors();
  struct Case {
    const char* cert;
    const char* name;
    PathFailureKind kind;
  };
  const Case cases[] = {
      {"relay", "other.example.test", PathFailureKind::CertNotValidForName},
      {"relay", "127.0.0.2", PathFailureKind::CertNotValidForName},
      // No alternative names at all: the common name does not stand in.
      {"signer-server-auth-only", "signer-server-auth-only", PathFailureKind::CertNotValidForName},
      {"expired-relay", "relay.example.test", PathFailureKind::CertExpired},
      // A purpose list without server authentication.
      {"foreign-signer", "relay.example.test", PathFailureKind::RequiredEkuNotFound},
  };
  for (const auto& c : cases) {
    const auto status = check_relay_certificate(der_of(c.cert), {}, anchors, c.name, kTestNow);
    // This has to be an ASSERT, since the next line dereferences the pointer.
    ASSERT_NE(path_failure(status), nullptr) << c.cert << " " << c.name;
    EXPECT_EQ(path_failure(status)->kind, c.kind) << c.cert << " " << c.name;
  }
  // The same certificate, name and time pass against "root" in the first test, so the anchor alone
  // causes this failure.
  const auto foreign = anchors_of({der_of("foreign-root")});
  const auto status =
      check_relay_certificate(der_of("relay"), {}, foreign, "relay.example.test", kTestNow);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().full(), "UnknownIssuer");
}

TEST(ServerCertificate, ConstraintsOfTheIssuersHold) {
  const auto anchors = deployment_anchors();
  // Both leaves below are checked through this one intermediate, so the different results come
  // from the leaf and its name, not from the issuer.
  const std::vector<Der> constrained{der_of("constrained-intermediate")};
  EXPECT_TRUE(check_server_certificate(der_of("relay-inside-constraint"), constrained, anchors,
                                       "relay.example.test", kTestNow));
  auto status = check_server_certificate(der_of("relay-outside-constraint"), constrained, anchors,
                                         "relay.other.test", kTestNow);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().full(), "NameConstraintViolation");
  // Two CAs stand between leaf and root here, and the upper one allows no CA beneath it, so the
  // path is too long although each link is present.
  status =
      check_server_certificate(der_of("relay-below-sub-ca"),
                               std::vector<Der>{der_of("sub-ca"), der_of("no-sub-ca-intermediate")},
                               anchors, "relay.example.test", kTestNow);
  EXPECT_EQ(status.error().full(), "PathLenConstraintViolated");
}

TEST(RelayCertificate, MissingPurposeIsAnInvalidPurpose) {
  const auto status = check_relay_certificate(der_of("relay-without-purpose"), {},
                                              deployment_anchors(), "relay.example.test", kTestNow);
  ASSERT_FALSE(status);
  // A certificate with no purpose at all is reported as an InvalidCertificate, unlike the
  // "foreign-signer" row above, whose purpose list lacks server authentication and which gives a
  // PathFailure.
  const auto* invalid = status.error().find<InvalidCertificate>();
  ASSERT_NE(invalid, nullptr);
  EXPECT_EQ(invalid->kind, InvalidCertificate::Kind::InvalidPurpose);
  // The text shown to users must not carry this internal label.
  EXPECT_EQ(status.error().full().find("purpose check:"), std::string::npos);
}

TEST(PinnedCertificate, MatchesOnlyTheDigestInAnyWritingOfIt) {
  const Der host = der_of("self-signed-host");  // expired and self-signed: neither counts
  const std::string hex = certificate_sha256_hex(host);
  // SHA-256 gives 32 bytes, two lower-case hex digits each.
  ASSERT_EQ(hex.size(), 64u);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);

  std::string colons;
  // Writes the digest in the other common form, pairs in upper case with colons between: "ab12"
  // becomes "AB:12". The 64 digits give 32 pairs and 31 colons, 95 characters in all.
  for (size_t i = 0; i < hex.size(); i += 2) {
    if (i != 0) colons += ':';
    colons += platform::ascii_upper(hex.substr(i, 2));
  }
  for (const std::string& pin : {hex, colons}) {
    EXPECT_TRUE(check_pinned_certificate(host, pin)) << pin;
  }
  // One digit short, one digit long and empty: a matching beginning is not enough, and an empty
  // pin matches nothing.
  for (const std::string& pin : {hex.substr(0, 63), hex + "0", std::string()}) {
    EXPECT_FALSE(check_pinned_certificate(host, pin)) << pin;
  }
}

TEST(PinnedCertificate, AnotherCertificateShowsItsOwnDigest) {
  const std::string pin = certificate_sha256_hex(der_of("self-signed-host"));
  const auto status = check_pinned_certificate(der_of("relay"), pin);
  ASSERT_FALSE(status);
  // The error reports the digest of the certificate that was shown, not the pin, both in its text
  // and in the PinMismatch it carries.
  const std::string presented = certificate_sha256_hex(der_of("relay"));
  EXPECT_EQ(status.error().full(),
            "the peer's certificate does not match the pin this session was granted (presented "
            "sha256 " +
                presented + ")");
  EXPECT_EQ(status.error().find<PinMismatch>()->presented, presented);
}

TEST(PinnedCertificate, DigestOfKnownBytes) {
  // These three bytes are no certificate, so the digest is taken over the raw input without
  // parsing. The expected value is the well-known SHA-256 test result, independent of this code.
  EXPECT_EQ(certificate_sha256_hex(as_bytes("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace tavren::trust
