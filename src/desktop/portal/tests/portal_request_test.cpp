/*
 * Checks the requests built for the portal's endpoints as plain values, without sending anything.
 * The builders combine a sign-in or a portal address with their arguments into a method, URL,
 * headers and optional form; the later tests cover path encoding, form encoding and the
 * description of a request.
 */
#include "desktop/portal/portal_request.hpp"

#include <gtest/gtest.h>

#include "desktop/portal/percent_encoding.hpp"
#include "support/result_matchers.hpp"

namespace tavren::desktop::portal {
namespace {

using tavren::testing::HasError;
using tavren::testing::IsOk;

// The address carries a port, so the expected URLs also show that it is kept.
SignedIn identity() {
  return SignedIn{"https://portal.example.com:8443", "tok", "acme", "ada", 1, 2, std::nullopt};
}

TEST(PortalRequest, BuildersMakeEachEndpointsRequest) {
  const TextPairs bearer{{"Authorization", "Bearer tok"}};
  // Only this builder can fail, because it checks the desktop's identifier, so its result is
  // unwrapped before the table is made.
  auto connect = connect_request(identity(), "desk-1");
  ASSERT_THAT(connect, IsOk());
  struct Case {
    PortalRequest built;
    PortalRequest expected;
  };
  // The token exchange has no bearer header, as there is no token yet. Form values stay unencoded
  // here, so \"the code\" keeps its space, and the port has become text.
  const Case cases[] = {
      {renew_request(identity()),
       {"POST", "https://portal.example.com:8443/portal/app/renew", bearer, std::nullopt}},
      {token_request("https://p.example", "the code", "verifier", 49152),
       {"POST",
        "https://p.example/portal/app/token",
        {},
        TextPairs{{"code", "the code"}, {"code_verifier", "verifier"}, {"port", "49152"}}}},
      {hosts_request(identity()),
       {"GET", "https://portal.example.com:8443/portal/hosts", bearer, std::nullopt}},
      {*connect,
       {"POST",
        "https://portal.example.com:8443/portal/connect/desk-1",
        {{"Authorization", "Bearer tok"}, {"Accept", "application/json"}},
        std::nullopt}},
      {sign_out_request(identity(), true),
       {"POST", "https://portal.example.com:8443/portal/app/sign-out", bearer,
        TextPairs{{"because", "closing"}}}},
      {sign_out_request(identity(), false),
       {"POST", "https://portal.example.com:8443/portal/app/sign-out", bearer,
        TextPairs{{"because", "signed_out"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.url);
    EXPECT_EQ(c.built.method, c.expected.method);
    EXPECT_EQ(c.built.url, c.expected.url);
    EXPECT_EQ(c.built.headers, c.expected.headers);
    EXPECT_EQ(c.built.form, c.expected.form);
  }
}

TEST(PortalRequest, ConnectPathEncodesEveryByteOutsideTheUnreservedSet) {
  struct Case {
    std::string_view host;
    std::string_view segment;
  };
  // Encoding works byte by byte, so a two-byte UTF-8 letter gives two escapes. The percent sign is
  // encoded too: \"%2e%2E\" left alone would count as \"..\" in a URL path.
  const Case cases[] = {
      {"a b/c", "a%20b%2Fc"},
      {"-._~AZaz09", "-._~AZaz09"},
      {"b\xC3\xBC"
       "ro",
       "b%C3%BCro"},
      {"%2e%2E", "%252e%252E"},
      {"?#[]@!$&'()*+,;=", "%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D"},
      {"", ""},
      {"...", "..."},
  };
  for (const Case& c : cases) {
    auto request = connect_request(identity(), c.host);
    ASSERT_THAT(request, IsOk());
    EXPECT_EQ(request->url,
              "https://portal.example.com:8443/portal/connect/" + std::string(c.segment));
  }
}

// Dots are unreserved and pass through the encoder unchanged, so these two names have to be
// refused instead.
TEST(PortalRequest, DotSegmentsAreRefusedAsDesktopIdentifiers) {
  // "/portal/connect/.." would reach "/portal/" with the bearer token.
  EXPECT_THAT(connect_request(identity(), "."), HasError(std::string(invalid_desktop_text())));
  EXPECT_THAT(connect_request(identity(), ".."), HasError(std::string(invalid_desktop_text())));
}

TEST(PortalRequest, FormEncodingFollowsTheUrlStandard) {
  // Forms differ from paths: a space becomes a plus, the tilde is escaped and the asterisk is
  // kept.
  EXPECT_EQ(encode_form({{"code", "a b+c&d=e"}, {"x*-._~", "\xC3\xA9/%\n"}}),
            "code=a+b%2Bc%26d%3De&x*-._%7E=%C3%A9%2F%25%0A");
  EXPECT_EQ(encode_form({}), "");
  // An empty name or value still writes its equals sign.
  EXPECT_EQ(encode_form({{"", ""}, {"k", ""}}), "=&k=");
}

TEST(PortalRequest, DescriptionRedactsTheBearerToken) {
  PortalRequest request = hosts_request(identity());
  // The name is matched without regard to case, and the value is hidden whatever its scheme.
  request.headers.emplace_back("AUTHORIZATION", "Basic c2VjcmV0");
  // Form fields are only counted in the description, so the verifier does not appear.
  request.form = TextPairs{{"code_verifier", "verifier-secret"}};
  const std::string line = describe_request(request);
  EXPECT_EQ(line,
            "GET https://portal.example.com:8443/portal/hosts [Authorization: <redacted>] "
            "[AUTHORIZATION: <redacted>] (form of 1 fields)");
}

}  // namespace
}  // namespace tavren::desktop::portal
