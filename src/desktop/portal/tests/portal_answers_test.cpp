/*
 * Feeds hand-written HTTP answers to the portal's answer readers and compares the resulting
 * values, or the exact sentences they fail with. An answer's status is judged first, and only an
 * accepted one has its JSON body turned into a sign-in, a desktop list or a link to open. The
 * clock is passed in as a constant, so expiry times can be compared exactly. The tests share
 * constants and small factories but no changing state, so they can run in any order.
 */
#include "desktop/portal/portal_answers.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "support/result_matchers.hpp"

namespace tavren::desktop::portal {
namespace {

using tavren::testing::HasError;
using tavren::testing::IsOk;

// Milliseconds since the Unix epoch. The answers give relative lifetimes in seconds, so an
// expires_in of 3600 adds 3'600'000 to this.
constexpr std::uint64_t kNow = 1'700'000'000'000;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::string_view kPortal = "https://portal.example.com";

HttpAnswer ok_answer(std::string body) {
  return HttpAnswer{200, std::move(body)};
}

// Looks at the typed detail attached to the error, not at its wording. An error without a
// PortalError counts as not signed out.
bool is_signed_out(const Error& error) {
  const auto* detail = error.find<PortalError>();
  return detail && detail->kind == PortalError::Kind::SignedOut;
}

// The sign-in that a renewal starts from. Its token and obtained time differ from those a
// successful renewal yields, so a value wrongly carried over shows up in the comparison.
SignedIn current() {
  return SignedIn{std::string(kPortal), "old", "acme", "ada", 5, 6, std::nullopt};
}

// A relative expires_in takes precedence over expires_at_unix_ms, and null counts the same as
// leaving the field out. The absolute time of 7 lies far in the past, so the result shows which
// field was used.
TEST(TokenAnswer, ExpiriesCountFromNowAndSaturate) {
  struct Case {
    std::string_view body;
    std::uint64_t expires;
    std::optional<std::uint64_t> sign_in_ends;
  };
  // In the fourth case 18446744073709551 seconds still fit in 64 bits as milliseconds, but adding
  // kNow overflows, so both the multiplication and the addition must stop at kMax. The fifth shows
  // unknown fields being skipped, nested ones included. The last gives the fields by position:
  // token, tenant, subject, expires_in, expires_at_unix_ms, sign_in_ends_in.
  const Case cases[] = {
      {R"({"access_token":"t","tenant":"a","subject":"s","expires_in":3600,"expires_at_unix_ms":7})",
       kNow + 3'600'000, std::nullopt},
      {R"({"access_token":"t","tenant":"a","subject":"s","expires_at_unix_ms":7,"sign_in_ends_in":60})",
       7, kNow + 60'000},
      {R"({"access_token":"t","tenant":"a","subject":"s","expires_in":null,"expires_at_unix_ms":7})",
       7, std::nullopt},
      {R"({"access_token":"t","tenant":"a","subject":"s","expires_in":18446744073709551615,)"
       R"("expires_at_unix_ms":7,"sign_in_ends_in":18446744073709551})",
       kMax, kMax},
      {R"({"token_type":"Bearer","refresh_token":{"x":[1]},"access_token":"t","tenant":"a",)"
       R"("subject":"s","expires_at_unix_ms":7})",
       7, std::nullopt},
      {R"(["t","a","s",null,7,null])", 7, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto identity = read_token_answer(kPortal, ok_answer(std::string(c.body)), kNow);
    ASSERT_THAT(identity, IsOk());
    // The parentheses around SignedIn are needed because the preprocessor would split the braced
    // list at its commas into extra macro arguments.
    EXPECT_EQ(*identity,
              (SignedIn{std::string(kPortal), "t", "a", "s", kNow, c.expires, c.sign_in_ends}));
  }
}

// The whole sentence is compared, position included, so a change in how the reader counts columns
// fails here as well as a change of wording.
TEST(TokenAnswer, UnreadableDocumentsNameTheReadersError) {
  struct Case {
    std::string_view body;
    std::string_view sentence;
  };
  // Columns count from 1 and point at the last character read. In the first case the closing brace
  // is character 62, where the missing field is noticed; in the duplicate case column 34 is the
  // end of the second key. An empty body has read nothing and reports column 0.
  const Case cases[] = {
      {R"({"access_token":"t","tenant":"a","subject":"s","expires_in":5})",
       "The portal's answer could not be read: missing field `expires_at_unix_ms` at line 1 "
       "column 62"},
      {R"({"access_token":"t","access_token":"u"})",
       "The portal's answer could not be read: duplicate field `access_token` at line 1 column 34"},
      {R"({"access_token":1})",
       "The portal's answer could not be read: invalid type: integer `1`, expected a string at "
       "line 1 column 17"},
      {R"({"access_token":"t","tenant":"a","subject":"s","expires_at_unix_ms":-1})",
       "The portal's answer could not be read: invalid value: integer `-1`, expected u64 at line "
       "1 column 70"},
      {R"({"access_token":"t","tenant":"a","subject":"s","expires_at_unix_ms":1.5})",
       "The portal's answer could not be read: invalid type: floating point `1.5`, expected u64 "
       "at line 1 column 71"},
      {R"(["t","a","s"])",
       "The portal's answer could not be read: invalid length 3, expected struct TokenAnswer with "
       "6 elements at line 1 column 13"},
      {R"({"access_token":"t","tenant":"a","subject":"s","expires_at_unix_ms":7} {})",
       "The portal's answer could not be read: trailing characters at line 1 column 72"},
      {"", "The portal's answer could not be read: EOF while parsing a value at line 1 column 0"},
      {"null",
       "The portal's answer could not be read: invalid type: null, expected struct "
       "TokenAnswer at line 1 column 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto identity = read_token_answer(kPortal, ok_answer(std::string(c.body)), kNow);
    ASSERT_FALSE(identity.ok());
    EXPECT_EQ(identity.error().message(), c.sentence);
  }
}

// The same status means different things to different readers: a 401 ends the sign-in for renewal,
// hosts and connect, is a plain message for a token exchange, and is success for a sign-out.
TEST(PortalAnswers, StatusDecidesBeforeTheBody) {
  const HttpAnswer refused{400,
                           R"({"error":"invalid_grant","error_description":"The code expired."})"};
  // The body has no description, so any sentence about this answer has to come from the status.
  const HttpAnswer unauthorised{401, "{}"};
  const HttpAnswer failing{503, R"({"error":"down"})"};

  // A refused token exchange is a message; a refused renewal ends the sign-in.
  EXPECT_THAT(read_token_answer(kPortal, refused, kNow), HasError("The code expired."));
  EXPECT_THAT(read_token_answer(kPortal, unauthorised, kNow),
              HasError("The portal answered 401 Unauthorized."));
  // Both statuses give the same fixed sentence. The 400's own description, \"The code expired.\",
  // is not passed on when a renewal is refused.
  for (const HttpAnswer& ended : {refused, unauthorised}) {
    auto renewed = read_renew_answer(current(), ended, kNow);
    ASSERT_FALSE(renewed.ok());
    EXPECT_TRUE(is_signed_out(renewed.error()));
    EXPECT_EQ(renewed.error().message(), "Your sign-in has ended. Sign in again.");
  }
  // A server failure says nothing about the sign-in, so it must not carry the SignedOut kind;
  // otherwise a short outage would look like an ended sign-in.
  auto renew_failed = read_renew_answer(current(), failing, kNow);
  EXPECT_THAT(renew_failed, HasError("The portal answered 503 Service Unavailable."));
  EXPECT_FALSE(is_signed_out(renew_failed.error()));

  auto hosts = read_hosts_answer(unauthorised);
  ASSERT_FALSE(hosts.ok());
  EXPECT_TRUE(is_signed_out(hosts.error()));
  // Unlike a renewal, a hosts request answered with 400 keeps the portal's description as its
  // message.
  EXPECT_THAT(read_hosts_answer(refused), HasError("The code expired."));
  auto connect = read_connect_answer(unauthorised);
  ASSERT_FALSE(connect.ok());
  EXPECT_TRUE(is_signed_out(connect.error()));

  // A token the portal no longer accepts is already signed out, so 401 counts as done.
  EXPECT_THAT(read_sign_out_answer(unauthorised), IsOk());
  // The body of a successful sign-out is not parsed, so text that is not JSON does no harm.
  EXPECT_THAT(read_sign_out_answer(HttpAnswer{204, "not json"}), IsOk());
  EXPECT_THAT(read_sign_out_answer(failing),
              HasError("The portal answered 503 Service Unavailable."));
}

// The token answer has no field for the portal's address, so a renewal has to take it from the
// sign-in being renewed, while the token and obtained time are new.
TEST(PortalAnswers, RenewalKeepsTheCurrentPortal) {
  auto renewed = read_renew_answer(
      current(),
      ok_answer(R"({"access_token":"new","tenant":"a","subject":"s","expires_at_unix_ms":9})"),
      kNow);
  ASSERT_THAT(renewed, IsOk());
  EXPECT_EQ(renewed->portal, kPortal);
  EXPECT_EQ(renewed->access_token, "new");
  EXPECT_EQ(renewed->obtained_unix_ms, kNow);
}

// The order is error_description, then description, then a sentence built from the status. The
// bare error code is not shown, as the 503 case with \"down\" proves.
TEST(PortalAnswers, ErrorTextPrefersTheDescriptions) {
  struct Case {
    HttpAnswer answer;
    std::string_view text;
  };
  // A body that cannot be read falls back to the status sentence instead of failing: HTML, an
  // empty body and a duplicated field all end there. A null description counts as absent, and the
  // array form is read by position.
  const Case cases[] = {
      {{400, R"({"error_description":"First.","description":"Second."})"}, "First."},
      {{403, R"({"error":"nope","description":"Second."})"}, "Second."},
      {{503, R"({"error":"down"})"}, "The portal answered 503 Service Unavailable."},
      {{418, "<html>teapot</html>"}, "The portal answered 418 <unknown status code>."},
      {{302, ""}, "The portal answered 302 <unknown status code>."},
      {{404, R"({"description":null})"}, "The portal answered 404 Not Found."},
      {{500, R"({"description":"x","description":"y"})"},
       "The portal answered 500 Internal Server Error."},
      {{429, R"(["Slow down.",null])"}, "Slow down."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(portal_error_text(c.answer), c.text) << c.answer.body;
  }
}

TEST(PortalAnswers, StatusPhrasesCoverTheTable) {
  // The last three rows pin the fallback. Even well-known codes such as 200 and 301 get the
  // placeholder, since the table holds error statuses only.
  const std::pair<std::uint16_t, std::string_view> phrases[] = {
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {413, "Payload Too Large"},
      {415, "Unsupported Media Type"},
      {422, "Unprocessable Entity"},
      {429, "Too Many Requests"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {200, "<unknown status code>"},
      {301, "<unknown status code>"},
      {599, "<unknown status code>"},
  };
  for (const auto& [status, phrase] : phrases) {
    EXPECT_EQ(status_phrase(status), phrase) << status;
  }
}

// Reads one list twice, first with a bad fourth desktop and then with good entries, mixing objects
// and arrays among the desktops and their sessions.
TEST(HostsAnswer, ReadsDesktopsInThePortalsOrder) {
  auto hosts = read_hosts_answer(ok_answer(R"({"hosts":[
    {"host":"h1","display_name":"One","backend":"vesk","online":true},
    {"host":"h2","former_id":"old-h2","display_name":"Two","backend":"dcv","online":false,
     "session":{"yours":true}},
    {"host":"h3","display_name":"Three","backend":"vesk","online":true,
     "session":{"yours":false,"how":"browser","connecting":true,"extra":1}},
    ["h4",null,"Four","vesk",true,["yours-as-array-is-wrong"]]
  ]})"));
  ASSERT_FALSE(hosts.ok());
  EXPECT_EQ(hosts.error().message(),
            "The portal's answer could not be read: invalid type: string "
            "\"yours-as-array-is-wrong\", expected a boolean at line 7 column 60");

  hosts = read_hosts_answer(ok_answer(R"({"hosts":[
    {"host":"h1","display_name":"One","backend":"vesk","online":true},
    {"host":"h2","former_id":"old-h2","display_name":"Two","backend":"dcv","online":false,
     "session":{"yours":true}},
    ["h3",null,"Three","vesk",true,[false,"browser"]]
  ]})"));
  ASSERT_THAT(hosts, IsOk());
  // Absent and null former_id both become nullopt. A session that leaves out how or connecting
  // gets an empty string and false, in the short array form too.
  const std::vector<Desktop> expected{
      {"h1", std::nullopt, "One", "vesk", true, std::nullopt},
      {"h2", "old-h2", "Two", "dcv", false, InUse{true, "", false}},
      {"h3", std::nullopt, "Three", "vesk", true, InUse{false, "browser", false}},
  };
  EXPECT_EQ(*hosts, expected);
}

// One unreadable desktop fails the whole answer, so a caller never gets a list with entries
// silently dropped.
TEST(HostsAnswer, RefusesTheWholeListForOneBadDesktop) {
  struct Case {
    std::string_view body;
    std::string_view reason;
  };
  const Case cases[] = {
      {R"({"hosts":[{"host":"h","display_name":"D","backend":"vesk"}]})",
       "missing field `online` at line 1 column 58"},
      {R"({"hosts":null})", "invalid type: null, expected a sequence at line 1 column 13"},
      {R"({"hosts":[]} [])", "trailing characters at line 1 column 14"},
      {R"({})", "missing field `hosts` at line 1 column 2"},
      {R"([])", "invalid length 0, expected struct HostsAnswer with 1 element at line 1 column 2"},
      {R"({"hosts":[["h",null,"D"]]})",
       "invalid length 3, expected struct Desktop with 6 elements at line 1 column 24"},
  };
  for (const Case& c : cases) {
    auto hosts = read_hosts_answer(ok_answer(std::string(c.body)));
    ASSERT_FALSE(hosts.ok()) << c.body;
    EXPECT_EQ(hosts.error().message(),
              "The portal's answer could not be read: " + std::string(c.reason));
  }
  // An empty list is a valid answer and differs from a missing or null hosts field, which are
  // errors above.
  auto empty = read_hosts_answer(ok_answer(R"({"hosts":[]})"));
  ASSERT_THAT(empty, IsOk());
  EXPECT_TRUE(empty->empty());
}

TEST(ConnectAnswer, TicketLinkWinsOverDcvLink) {
  using Kind = ConnectTarget::Kind;
  struct Case {
    std::string_view body;
    std::optional<ConnectTarget> target;
  };
  // Presence decides, not content: an empty vesk_uri still wins over a usable dcv_uri, while a
  // null one gives way to it. nullopt marks the bodies that hold neither link and must end in an
  // error.
  const Case cases[] = {
      {R"({"vesk_uri":"tavren://connect/x","dcv_uri":"dcv://y"})",
       ConnectTarget{Kind::TicketLink, "tavren://connect/x"}},
      {R"({"dcv_uri":"dcv://y"})", ConnectTarget{Kind::DcvLink, "dcv://y"}},
      {R"({"vesk_uri":"","dcv_uri":"dcv://y"})", ConnectTarget{Kind::TicketLink, ""}},
      {R"({"vesk_uri":null,"dcv_uri":"dcv://y"})", ConnectTarget{Kind::DcvLink, "dcv://y"}},
      {R"({"dcv_uri":null})", std::nullopt},
      {R"({"other":1})", std::nullopt},
  };
  for (const Case& c : cases) {
    auto target = read_connect_answer(ok_answer(std::string(c.body)));
    if (c.target) {
      ASSERT_THAT(target, IsOk()) << c.body;
      EXPECT_EQ(*target, *c.target);
    } else {
      EXPECT_THAT(target, HasError("The portal answered with nothing to open.")) << c.body;
    }
  }
  EXPECT_THAT(read_connect_answer(ok_answer(R"(["a"])")),
              HasError("invalid length 1, expected struct ConnectAnswer with 2 elements"));
}

}  // namespace
}  // namespace tavren::desktop::portal
