/*
 * Runs check_path on ticket-signer certificates and compares each result as text, so a single
 * expected string covers both success and the exact failure. Certificates are fetched by name from
 * the test PKI and turned into DER lists or a RootSet by the helpers below. The clock is an
 * argument: the table uses the fixed kTestNow, which the expected texts show as 2030-06-01, so
 * results do not shift with the day of the run. The last test covers trust_anchors_from, on which
 * the root helper is built.
 */
#include "trust/path_check.hpp"

#include <gtest/gtest.h>

#include "support/deployment_pki.hpp"
#include "trust/path_failure.hpp"

namespace tavren::trust {
namespace {

using testing::der_of;
using testing::kTestNow;

// Only the usable anchors are kept and the skipped count is dropped. An empty list of names gives
// an empty set, which the "UnknownIssuer" row without roots relies on.
RootSet anchors_of(const std::vector<std::string>& names) {
  std::vector<Der> roots;
  for (const auto& name : names)
    roots.push_back(der_of(name));
  return trust_anchors_from(roots).roots;
}

// The name "garbage" yields five fixed bytes that check_path refuses as BadDer when they are the
// signer; other names are looked up in the test PKI.
std::vector<Der> ders_of(const std::vector<std::string>& names) {
  std::vector<Der> ders;
  for (const auto& name : names)
    ders.push_back(name == "garbage" ? Der{0x30, 0x03, 1, 2, 3} : der_of(name));
  return ders;
}

// The failure's text, or "ok".
std::string outcome(const Status& status) {
  if (status) return "ok";
  const auto* failure = status.error().find<PathFailure>();
  // An error without a PathFailure gets a prefix, so it cannot equal an expected failure text and
  // the mismatch prints the whole message.
  return failure ? failure->text() : "not a path failure: " + status.error().full();
}

struct PathCase {
  const char* signer;
  std::vector<std::string> intermediates;
  std::vector<std::string> roots;
  std::string expected;
};

TEST(TicketSignerPath, AcceptsAndRefusesAsTheRulesSay) {
  const PathCase cases[] = {
      {"signer", {}, {"root"}, "ok"},
      {"signer", {}, {"foreign-root", "root"}, "ok"},
      {"signer-below-intermediate", {"ticket-intermediate"}, {"root"}, "ok"},
      // Intermediates come in any order, and unusable ones are passed over.
      {"signer-below-intermediate",
       {"plain-intermediate", "garbage", "ticket-intermediate"},
       {"root"},
       "ok"},
      {"p384-signer", {}, {"root"}, "ok"},
      {"ed25519-signer", {}, {"root"}, "ok"},
      // The purpose must stand on the signer and on every intermediate.
      {"signer-below-plain-intermediate", {"plain-intermediate"}, {"root"}, "RequiredEkuNotFound"},
      {"signer-without-eku", {}, {"root"}, "RequiredEkuNotFound"},
      {"signer-server-auth-only", {}, {"root"}, "RequiredEkuNotFound"},
      {"ca-signer", {}, {"root"}, "CaUsedAsEndEntity"},
      {"signer-with-unknown-critical-extension", {}, {"root"}, "UnsupportedCriticalExtension"},
      {"signed-by-leaf", {"signer"}, {"root"}, "EndEntityUsedAsCa"},
      {"foreign-signer", {}, {"root"}, "UnknownIssuer"},
      {"signer-below-intermediate", {}, {"root"}, "UnknownIssuer"},
      {"signer", {}, {}, "UnknownIssuer"},
      {"impostor-signer", {}, {"root"}, "InvalidSignatureForPublicKey"},
      {"expired-signer",
       {},
       {"root"},
       "CertExpired { time: 2030-06-01T00:00:00Z, not_after: 2002-01-01T00:00:00Z }"},
      {"not-yet-valid-signer",
       {},
       {"root"},
       "CertNotValidYet { time: 2030-06-01T00:00:00Z, not_before: 2040-01-01T00:00:00Z }"},
      {"rsa-signed-signer",
       {},
       {"rsa-root"},
       "UnsupportedSignatureAlgorithm { signature_algorithm: 1.2.840.113549.1.1.11 }"},
      {"garbage", {}, {"root"}, "BadDer"},
  };
  for (const auto& c : cases) {
    // Going through ders_of rather than der_of lets the "garbage" row work for the signer too.
    const auto signer = ders_of({c.signer}).front();
    const auto status = check_path(signer, ders_of(c.intermediates), anchors_of(c.roots), kTestNow,
                                   ticket_signing_policy());
    EXPECT_EQ(outcome(status), c.expected) << c.signer;
  }
}

TEST(TicketSignerPath, FailureTextIsTheNameSoCallersCanFindIt) {
  const auto status = check_path(der_of("foreign-signer"), {}, anchors_of({"root"}), kTestNow,
                                 ticket_signing_policy());
  ASSERT_FALSE(status);
  // Equality, not a search, shows that check_path puts no context of its own around the failure.
  EXPECT_EQ(status.error().full(), "UnknownIssuer");
  EXPECT_EQ(status.error().find<PathFailure>()->kind, PathFailureKind::UnknownIssuer);
}

TEST(TicketSignerPath, ValidityIsJudgedAtTheGivenTime) {
  const auto anchors = anchors_of({"root"});
  // This is 2001-09-09T01:46:40Z: before the end of "expired-signer" (2002-01-01), so that one
  // passes, and before the start of "signer" (2020-01-01), so that one is refused.
  const int64_t in_2001 = 1000000000;  // 2001-09-09
  EXPECT_TRUE(check_path(der_of("expired-signer"), {}, anchors, in_2001, ticket_signing_policy()));
  // The root's own validity does not count; the signer's does.
  EXPECT_EQ(outcome(check_path(der_of("signer"), {}, anchors, in_2001, ticket_signing_policy())),
            "CertNotValidYet { time: 2001-09-09T01:46:40Z, not_before: 2020-01-01T00:00:00Z }");
}

TEST(TrustAnchors, UnreadableRootsAreCountedAndSkipped) {
  // The good root stands between two bad ones, so a failure must not end the loop. An empty entry
  // counts as skipped too: 1 kept and 2 skipped make up the 3 given.
  const auto anchors = trust_anchors_from(std::vector<Der>{Der{1, 2, 3}, der_of("root"), Der{}});
  EXPECT_EQ(anchors.roots.size(), 1u);
  EXPECT_EQ(anchors.skipped, 2u);
}

}  // namespace
}  // namespace tavren::trust
