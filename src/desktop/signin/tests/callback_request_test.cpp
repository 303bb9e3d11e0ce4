/*
 * Checks three functions with fixed tables and exact strings: one that takes the target out of a
 * raw HTTP request head, one that reads a sign-in callback's query against an expected state, and
 * one that builds the HTML answer. The first yields targets of the same shape the second accepts,
 * though each is tested alone on literal input. The tests share only the expected state, so they
 * can run in any order.
 */
#include "desktop/signin/callback_request.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavren::desktop::signin {
namespace {

using Kind = CallbackQuery::Kind;

// The near misses in the table are cut from this value: one character short, one too many, and a
// lower-case first letter. If you change it, change those rows as well, or they stop testing a
// near match.
constexpr std::string_view kState = "S7ate_-x";

TEST(ParseCallback, Outcomes) {
  struct Case {
    std::string_view target;
    // A row with `{}` expects a default CallbackQuery, the same result for a wrong state, a bad
    // code and a foreign path.
    CallbackQuery expected;
  };
  const Case cases[] = {
      {"/callback?state=S7ate_-x&code=0aF9", {Kind::Code, "0aF9"}},
      {"/callback?code=abc&state=S7ate_-x", {Kind::Code, "abc"}},
      // A refusal wins over a code; another error is passed over.
      {"/callback?state=S7ate_-x&error=access_denied&code=ab", {Kind::Cancelled, ""}},
      {"/callback?state=S7ate_-x&error=server_error&code=ab12", {Kind::Code, "ab12"}},
      {"/callback?state=S7ate_-x&error=access_denied_too&code=ab", {Kind::Code, "ab"}},
      // Only the first state counts, byte for byte.
      {"/callback?state=S7ate_-x&state=other&code=ab", {Kind::Code, "ab"}},
      {"/callback?state=other&state=S7ate_-x&code=ab", {}},
      {"/callback?state=S7ate_-&code=ab", {}},
      {"/callback?state=S7ate_-xx&code=ab", {}},
      {"/callback?state=s7ate_-x&code=ab", {}},
      {"/callback?code=ab", {}},
      {"/callback?error=access_denied", {}},
      {"/callback?state=other&error=access_denied", {}},
      // Only the first code counts, and it must be non-empty hexadecimal as it stands.
      {"/callback?state=S7ate_-x&code=", {}},
      {"/callback?state=S7ate_-x&code=ab%20cd", {}},
      {"/callback?state=S7ate_-x&code=xyz", {}},
      {"/callback?state=S7ate_-x&code=&code=ab", {}},
      {"/callback?state=S7ate_-x", {}},
      {"/callbackstate=S7ate_-x&code=ab", {}},
      {"/other?state=S7ate_-x&code=ab", {}},
      {"/callback?", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_callback(c.target, kState), c.expected) << c.target;
  }
}

TEST(CallbackTarget, OnlyAnUpperCaseGetOfTheCallbackPath) {
  struct Case {
    std::string_view head;
    std::optional<std::string> target;
  };
  // The target ends at a space, at a line break or at the end of the input, as the first three
  // rows show. A path without `?` gives nothing, and neither does a second space after the method.
  const Case cases[] = {
      {"GET /callback?state=a HTTP/1.1\r\nHost: x\r\n\r\n", "/callback?state=a"},
      {"GET /callback?x\n\n", "/callback?x"},
      {"GET /callback?x", "/callback?x"},
      {"POST /callback?state=a HTTP/1.1\r\n\r\n", std::nullopt},
      {"get /callback?state=a HTTP/1.1\r\n\r\n", std::nullopt},
      {"GET /favicon.ico HTTP/1.1\r\n\r\n", std::nullopt},
      {"GET /callback HTTP/1.1\r\n\r\n", std::nullopt},
      {"GET  /callback?state=a HTTP/1.1\r\n\r\n", std::nullopt},
      {"", std::nullopt},
      {"\r\n\r\n", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(callback_target(c.head), c.target) << c.head;
  }
  // Invalid UTF-8 in the target is read, not refused; the state then cannot match.
  EXPECT_EQ(callback_target("GET /callback?state=\xff HTTP/1.1\r\n\r\n"),
            "/callback?state=\xEF\xBF\xBD");
}

TEST(CallbackAnswer, WholeAnswerWithTheBodyLength) {
  const std::string answer = callback_answer("404 Not Found", "Not found", "This is not a page.");
  const std::string body =
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"/><title>Not found</title>"
      "</head><body style=\"font-family:system-ui,sans-serif;margin:4rem auto;max-width:32rem;"
      "color:#1d2433\"><h1 style=\"font-size:1.4rem\">Not found</h1><p>This is not a page.</p>"
      "</body></html>";
  EXPECT_EQ(answer,
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\n"
            "Cache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n"
            "Connection: close\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body);
  // The length counts bytes, not characters.
  const std::string wide = callback_answer("200 OK", "\xC3\xA9", "\xE2\x82\xAC");
  // The 4 skips the blank line's own bytes, so the rest is the body. The title is 2 bytes and
  // stands in both the title and the heading, and the text is 3 bytes, so counting characters
  // would come out 4 too low.
  const std::size_t body_at = wide.find("\r\n\r\n") + 4;
  EXPECT_THAT(wide, ::testing::HasSubstr(
                        "Content-Length: " + std::to_string(wide.size() - body_at) + "\r\n"));
}

}  // namespace
}  // namespace tavren::desktop::signin
