/*
 * Checks the values that tie a browser sign-in to the app that began it: a random verifier and
 * state, the challenge hashed from the verifier, the six-digit code derived from the challenge,
 * and the page address that carries challenge and state. Fixed vectors pin the hash and the code,
 * and fresh values are checked for shape and against the fake portal's own calculation.
 */
#include "desktop/signin/pkce.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "peers/fake_portal_sign_in.hpp"
#include "support/regex_matchers.hpp"
#include "support/result_matchers.hpp"

namespace tavren::desktop::signin {
namespace {

using tavren::testing::FullyMatches;
using tavren::testing::IsOk;

// RFC 7636, appendix B.
constexpr std::string_view kRfcVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
// The hash is taken over the verifier's characters as they stand, not over the bytes they decode
// to.
constexpr std::string_view kRfcChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

TEST(Pkce, ChallengeIsTheS256OfTheVerifierText) {
  EXPECT_EQ(sha256_base64url(kRfcVerifier), kRfcChallenge);
}

TEST(Pkce, FreshValuesAre43Base64UrlCharactersAndDiffer) {
  auto first = new_pkce();
  auto second = new_pkce();
  ASSERT_THAT(first, IsOk());
  ASSERT_THAT(second, IsOk());
  // 43 characters are what 32 bytes take in base64url without padding: 256 bits at 6 bits each,
  // rounded up.
  for (const std::string& text : {first->verifier, first->challenge, first->state}) {
    EXPECT_THAT(text, FullyMatches("[-_A-Za-z0-9]{43}"));
  }
  EXPECT_EQ(first->challenge, sha256_base64url(first->verifier));
  EXPECT_NE(first->verifier, first->state);
  EXPECT_NE(first->verifier, second->verifier);
  EXPECT_NE(first->state, second->state);
}

TEST(ConfirmationCode, GroupsKeepTheirLeadingZeros) {
  // Six digits split in the middle, so 7042 is padded to 007042 before the space goes in.
  const std::pair<std::uint32_t, std::string_view> cases[] = {
      {7042, "007 042"}, {0, "000 000"}, {999'999, "999 999"}, {120'003, "120 003"}};
  for (const auto& [remainder, code] : cases) {
    EXPECT_EQ(format_confirmation_code(remainder), code) << remainder;
  }
}

TEST(ConfirmationCode, MatchesWhatThePortalShows) {
  // Worked out apart, with the shared prefix and the RFC's challenge.
  EXPECT_EQ(confirmation_code(kRfcChallenge), "079 101");
  for (int i = 0; i < 20; ++i) {
    auto pkce = new_pkce();
    ASSERT_THAT(pkce, IsOk());
    EXPECT_EQ(confirmation_code(pkce->challenge),
              tavren::testing::portal_confirmation_code(pkce->challenge));
  }
}

TEST(SignInUrl, CarriesPortChallengeMethodAndStateUnencoded) {
  // The hyphens and underscores would show any percent-encoding of the values.
  const Pkce pkce{"v", "C-h_a", "S_t-a"};
  EXPECT_EQ(sign_in_url("https://portal.example.com:8443", pkce, 49152),
            "https://portal.example.com:8443/portal/app/sign-in?port=49152&code_challenge=C-h_a"
            "&code_challenge_method=S256&state=S_t-a");
  EXPECT_EQ(callback_pair(7), (std::pair<std::string, std::string>{"port", "7"}));
}

}  // namespace
}  // namespace tavren::desktop::signin
