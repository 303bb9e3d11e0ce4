/*
 * Sends real HTTPS requests to a FakePortal and checks both what the caller gets back and what the
 * portal recorded. The first tests call https_request directly, with requests from the builders or
 * made by hand; the later ones go through the portal operations and HttpsPortal. All tests share
 * one portal, so a test that looks at the recorded requests first calls reset, which sets the
 * scripted answers and starts an empty record.
 */
#include "desktop/portal/https_transport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "desktop/portal/https_portal.hpp"
#include "desktop/portal/portal_request.hpp"
#include "env/log.hpp"
#include "peers/fake_portal.hpp"
#include "support/result_matchers.hpp"

namespace tavren::desktop::portal {
namespace {

using tavren::testing::FakePortal;
using tavren::testing::HasError;
using tavren::testing::IsOk;
using tavren::testing::json_reply;
using tavren::testing::PortalReply;
using tavren::testing::PortalScenario;
using tavren::testing::RecordedRequest;
using namespace std::chrono_literals;

constexpr std::string_view kToken = "secret-token-4711";

// One portal for the whole suite: its certificates take a while to make.
class HttpsTransportTest : public ::testing::Test {
 protected:
  // GoogleTest runs this once before the first test of the suite. The helpers below dereference
  // portal_, so they work only between here and TearDownTestSuite.
  static void SetUpTestSuite() { portal_ = new FakePortal(); }
  static void TearDownTestSuite() {
    delete portal_;
    portal_ = nullptr;
  }

  static FakePortal& portal() { return *portal_; }
  // Names the portal's own CA file, without which its certificate is refused. The other limits
  // keep their defaults, and a test shortens just the one it is about.
  static TransportLimits limits() {
    TransportLimits limits;
    limits.ca_file = portal().ca_file();
    return limits;
  }
  // The times 1 and 2 are Unix milliseconds long past, yet the requests still go out: an expired
  // identity is not held back on this path.
  static SignedIn identity() {
    return SignedIn{portal().address(), std::string(kToken), "acme", "ada", 1, 2, std::nullopt};
  }
  static std::string url(std::string_view path) { return portal().address() + std::string(path); }
  static RecordedRequest only_request() {
    auto requests = portal().requests();
    EXPECT_EQ(requests.size(), 1u);
    // EXPECT_EQ does not end the test, so an empty record stands in when nothing arrived, instead
    // of calling front() on an empty vector.
    return requests.empty() ? RecordedRequest{} : requests.front();
  }
  // "Name: value" of every header, in the order they arrived.
  static std::vector<std::string> header_lines(const RecordedRequest& request) {
    std::vector<std::string> lines;
    for (const auto& [name, value] : request.headers)
      lines.push_back(name + ": " + value);
    return lines;
  }

  static FakePortal* portal_;
};

FakePortal* HttpsTransportTest::portal_ = nullptr;

// Compares the complete header list in order, so a header added, dropped or moved by the transport
// fails the test, not only a wrong value.
TEST_F(HttpsTransportTest, EveryRequestArrivesAsBuilt) {
  const std::string host = fmt::format("Host: {}", portal().address().substr(8));
  const std::string agent = "User-Agent: tavren/1.0.11";
  const std::string bearer = fmt::format("Authorization: Bearer {}", kToken);
  struct Case {
    PortalRequest request;
    std::string method;
    std::string target;
    std::vector<std::string> headers;
    std::string body;
  };
  const std::vector<Case> cases = {
      {renew_request(identity()),
       "POST",
       "/portal/app/renew",
       {host, agent, "Accept: */*", bearer, "Content-Length: 0"},
       ""},
      {token_request(portal().address(), "c/ode 1", "ver~ifier", 50123),
       "POST",
       "/portal/app/token",
       {host, agent, "Accept: */*", "Content-Type: application/x-www-form-urlencoded",
        "Content-Length: 51"},
       "code=c%2Fode+1&code_verifier=ver%7Eifier&port=50123"},
      {hosts_request(identity()), "GET", "/portal/hosts", {host, agent, "Accept: */*", bearer}, ""},
      {*connect_request(identity(), "b\xC3\xBCro 7/a"),
       "POST",
       "/portal/connect/b%C3%BCro%207%2Fa",
       {host, agent, bearer, "Accept: application/json", "Content-Length: 0"},
       ""},
      {sign_out_request(identity(), false),
       "POST",
       "/portal/app/sign-out",
       {host, agent, "Accept: */*", bearer, "Content-Type: application/x-www-form-urlencoded",
        "Content-Length: 18"},
       "because=signed_out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // Needed on each turn, since only_request expects exactly one recorded request.
    portal().reset(PortalScenario().otherwise(json_reply("{}")));
    auto answer = https_request(c.request, portal().address(), limits());
    ASSERT_THAT(answer, IsOk());
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "{}");
    const RecordedRequest recorded = only_request();
    EXPECT_EQ(recorded.method, c.method);
    EXPECT_EQ(recorded.target, c.target);
    EXPECT_EQ(header_lines(recorded), c.headers);
    EXPECT_EQ(recorded.body, c.body);
  }
}

TEST_F(HttpsTransportTest, HeaderValuesMayHoldTabsAndHighBytesButNoOtherControls) {
  portal().reset(PortalScenario().otherwise(json_reply("{}")));
  // The bytes C3 A9 are "é" in UTF-8 and must arrive unchanged. The empty value is a case of its
  // own because libcurl takes a bare "X-Empty:" as an order to leave the header out.
  PortalRequest request{"GET", url("/x"), {{"X-Note", "a\tb \xC3\xA9"}, {"X-Empty", ""}}, {}};
  ASSERT_THAT(https_request(request, portal().address(), limits()), IsOk());
  const RecordedRequest recorded = only_request();
  EXPECT_EQ(recorded.header("X-Note"), "a\tb \xC3\xA9");
  EXPECT_TRUE(recorded.has_header("X-Empty"));

  // The value with a NUL needs its length of 3 spelled out; built from the literal alone it would
  // end at the NUL and be a harmless "a". The last two are the highest control character below the
  // space, and DEL.
  const std::string_view bad_values[] = {"a\nb", "a\rb", std::string_view("a\0b", 3), "a\x1f",
                                         "a\x7f"};
  for (std::string_view bad : bad_values) {
    PortalRequest smuggling{"GET", url("/x"), {{"X-Note", std::string(bad)}}, {}};
    EXPECT_THAT(https_request(smuggling, portal().address(), limits()),
                HasError("Could not make the request: failed to parse header value"));
  }
  // Still the one request from the first half, so none of the refused values reached the portal.
  EXPECT_EQ(portal().requests().size(), 1u);
}

TEST_F(HttpsTransportTest, RequestsThatCannotBeSentSayWhy) {
  portal().reset(PortalScenario().otherwise(json_reply("{}")));
  const std::string address = portal().address();
  struct Case {
    PortalRequest request;
    std::string error;
  };
  // A bad method is refused while the request is being made, so that sentence names no portal. The
  // other failures start with the portal's address as passed in, even where the request's URL
  // points elsewhere, and then quote that URL.
  const std::vector<Case> cases = {
      {{"GE T", url("/x"), {}, {}}, "Could not make the request: invalid HTTP method"},
      {{"", url("/x"), {}, {}}, "Could not make the request: invalid HTTP method"},
      {{"GET", url("/x"), {{"Bad Name", "v"}}, {}},
       fmt::format("Could not reach {}: builder error for url ({}/x): invalid HTTP header name",
                   address, address)},
      {{"GET", "http://127.0.0.1:1/x", {}, {}},
       fmt::format("Could not reach {}: builder error for url (http://127.0.0.1:1/x): URL scheme "
                   "is not allowed",
                   address)},
      {{"GET", "not a url", {}, {}},
       fmt::format("Could not reach {}: builder error for url (not a url)", address)},
      {{"GET", "https://127.0.0.1:1/x", {}, {}},
       fmt::format("Could not reach {}: error sending request for url (https://127.0.0.1:1/x): "
                   "Couldn't connect to server",
                   address)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.url);
    auto answer = https_request(c.request, address, limits());
    ASSERT_FALSE(answer.ok());
    // Compares only the beginning, since libcurl's own detail may follow.
    EXPECT_EQ(answer.error().full().substr(0, c.error.size()), c.error) << answer.error().full();
  }
  // The refusal is said once, not again at the end of libcurl's own detail.
  auto refused = https_request({"GET", "https://127.0.0.1:1/x", {}, {}}, address, limits());
  ASSERT_FALSE(refused.ok());
  const std::string text = refused.error().full();
  const std::string refusal = "Couldn't connect to server";
  // Searches again from one past the first hit. The phrase itself is known to be there, because
  // the loop above required it for this same request.
  EXPECT_EQ(text.find(refusal, text.find(refusal) + 1), std::string::npos) << text;
  EXPECT_TRUE(portal().requests().empty());
}

// A CA file that cannot be loaded has a sentence of its own, apart from that of a portal that
// cannot be reached. HasError accepts a part of the message, so the reason after the colon is left
// open.
TEST_F(HttpsTransportTest, CertificateCheckThatCannotStartSaysSo) {
  TransportLimits broken = limits();
  broken.ca_file = "/nonexistent/ca.pem";
  EXPECT_THAT(https_request(hosts_request(identity()), portal().address(), broken),
              HasError("Could not start the system's certificate check: "));
}

// The redirect's target would answer 200 with a valid list, so a transport that followed it would
// show up as status 200 and a second request. The caller has to deal with the 302 itself.
TEST_F(HttpsTransportTest, RedirectComesBackAsTheAnswer) {
  portal().reset(PortalScenario()
                     .on("GET", "/portal/hosts", testing::redirect_reply("/elsewhere"))
                     .on("GET", "/elsewhere", json_reply(R"({"hosts":[]})")));
  auto answer = https_request(hosts_request(identity()), portal().address(), limits());
  ASSERT_THAT(answer, IsOk());
  EXPECT_EQ(answer->status, 302);
  EXPECT_EQ(portal().requests().size(), 1u);
}

TEST_F(HttpsTransportTest, StalledHeadAndStalledBodyHaveTheirOwnSentences) {
  // Each stall meets a short limit of its own; the other limit stays long, so that a loaded
  // machine's slow handshake is never taken for the stall. The elapsed bound only shows that
  // the short limit, not the 20 s default, ended the request.
  TransportLimits quick_head = limits();
  quick_head.head_timeout = 300ms;
  portal().reset(PortalScenario().otherwise(testing::stall_before_head()));
  auto started = std::chrono::steady_clock::now();
  auto head = https_request(hosts_request(identity()), portal().address(), quick_head);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_THAT(head, HasError(fmt::format("Could not reach {}: error sending request for url "
                                         "({}/portal/hosts): operation timed out",
                                         portal().address(), portal().address())));

  // The head has arrived by now, so the portal was reached and the sentence speaks of its answer
  // instead. No address or URL appears in it.
  TransportLimits quick_body = limits();
  quick_body.body_timeout = 300ms;
  portal().reset(PortalScenario().otherwise(testing::stall_in_body(R"({"hosts":[)")));
  started = std::chrono::steady_clock::now();
  auto body = https_request(hosts_request(identity()), portal().address(), quick_body);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error().full(), "The portal's answer could not be read: operation timed out");
}

TEST_F(HttpsTransportTest, OversizedBodyCannotBeRead) {
  // 5 MiB is 5242880 bytes, over the default cap of 4 MiB, which the message gives as 4194304.
  portal().reset(PortalScenario().otherwise(testing::oversized_reply(5 * 1024 * 1024)));
  auto answer = https_request(hosts_request(identity()), portal().address(), limits());
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().full(),
            "The portal's answer could not be read: the answer is larger than 4194304 bytes");

  // The cap itself is still allowed: 65536 bytes come back whole, 65537 are refused. The message
  // names the limit in force, not the default.
  TransportLimits small = limits();
  small.max_body_bytes = 64 * 1024;
  portal().reset(PortalScenario().otherwise(testing::oversized_reply(small.max_body_bytes)));
  auto at_the_cap = https_request(hosts_request(identity()), portal().address(), small);
  ASSERT_THAT(at_the_cap, IsOk());
  EXPECT_EQ(at_the_cap->body.size(), small.max_body_bytes);
  portal().reset(PortalScenario().otherwise(testing::oversized_reply(small.max_body_bytes + 1)));
  EXPECT_THAT(https_request(hosts_request(identity()), portal().address(), small),
              HasError("the answer is larger than 65536 bytes"));
}

// FF can never occur in UTF-8, and C3 opens a two-byte sequence that the following space does not
// complete. Each becomes one U+FFFD, the bytes EF BF BD, and the space survives. The declared
// latin1 charset has no effect; under it the two bytes would have been letters. A status of 500 is
// still an answer, so the transport reports success.
TEST_F(HttpsTransportTest, BodyIsDecodedAsUtf8WithReplacements) {
  PortalReply reply = testing::text_reply("ok \xFF\xC3 end", 500, "text/plain; charset=latin1");
  portal().reset(PortalScenario().otherwise(reply));
  auto answer = https_request(hosts_request(identity()), portal().address(), limits());
  ASSERT_THAT(answer, IsOk());
  EXPECT_EQ(answer->status, 500);
  EXPECT_EQ(answer->body, "ok \xEF\xBF\xBD\xEF\xBF\xBD end");
}

TEST_F(HttpsTransportTest, CertificateOutsideTheTrustedStoreIsRefused) {
  portal().reset(PortalScenario().otherwise(json_reply("{}")));
  // Called without limits, so the portal's CA file is not named and its certificate chain leads to
  // no known root.
  auto answer = https_request(hosts_request(identity()), portal().address());
  EXPECT_THAT(answer, HasError(fmt::format("Could not reach {}: error sending request for url "
                                           "({}/portal/hosts): ",
                                           portal().address(), portal().address())));
  EXPECT_THAT(answer, HasError("certificate"));
  // The handshake fails before any HTTP is sent, so the bearer token stays on this side.
  EXPECT_TRUE(portal().requests().empty());
}

TEST_F(HttpsTransportTest, OperationsReadWhatThePortalAnswered) {
  // One scripted answer per operation: a 401 has to turn into SignedOut whatever its body says, a
  // lone dcv_uri into a DcvLink, and the renewal into a new identity.
  portal().reset(PortalScenario()
                     .on("GET", "/portal/hosts", json_reply("{}", 401))
                     .on("POST", "/portal/connect/d1", json_reply(R"({"dcv_uri":"dcv://d1"})"))
                     .on("POST", "/portal/app/renew",
                         json_reply(R"({"access_token":"fresh","tenant":"acme","subject":"ada",)"
                                    R"("expires_in":60,"expires_at_unix_ms":1})")));
  auto hosts = portal_list_hosts(identity(), limits());
  ASSERT_FALSE(hosts.ok());
  EXPECT_EQ(portal_error_of(hosts.error()).kind, PortalError::Kind::SignedOut);

  auto target = portal_connect(identity(), "d1", limits());
  ASSERT_THAT(target, IsOk());
  EXPECT_EQ(*target, (ConnectTarget{ConnectTarget::Kind::DcvLink, "dcv://d1"}));

  // Read before the call, and the clock is read again after it, so the new expiry must lie between
  // the two readings plus 60 s. The answer's expires_at_unix_ms of 1 would fall far below that:
  // the relative expires_in is counted from the local clock and wins over the absolute time.
  const std::uint64_t before = wall_clock_unix_ms();
  auto renewed = portal_renew(identity(), limits());
  ASSERT_THAT(renewed, IsOk());
  // The renewal answer holds no portal address, so this one is carried over from the old identity.
  EXPECT_EQ(renewed->portal, portal().address());
  EXPECT_EQ(renewed->access_token, "fresh");
  EXPECT_GE(renewed->expires_unix_ms, before + 60'000);
  EXPECT_LE(renewed->expires_unix_ms, wall_clock_unix_ms() + 60'000);
}

TEST_F(HttpsTransportTest, DotSegmentDesktopsNeverReachThePortal) {
  // The portal would answer any request with a usable link, so a connect that got through would
  // succeed and fail the checks below.
  portal().reset(PortalScenario().otherwise(json_reply(R"({"vesk_uri":"tavren://x"})")));
  for (std::string_view host : {".", ".."}) {
    auto target = portal_connect(identity(), host, limits());
    ASSERT_FALSE(target.ok());
    EXPECT_EQ(portal_error_of(target.error()).message, invalid_desktop_text());
  }
  EXPECT_TRUE(portal().requests().empty());
}

TEST_F(HttpsTransportTest, TransportFailuresBecomeMessages) {
  TransportLimits quick = limits();
  quick.head_timeout = 200ms;
  portal().reset(PortalScenario().otherwise(testing::stall_before_head()));
  auto hosts = portal_list_hosts(identity(), quick);
  ASSERT_FALSE(hosts.ok());
  const PortalError error = portal_error_of(hosts.error());
  EXPECT_EQ(error.kind, PortalError::Kind::Message);
  // rfind with position 0 can match only at the start, so this asks whether the message begins
  // with the sentence.
  EXPECT_EQ(error.message.rfind("Could not reach " + portal().address() + ": ", 0), 0u);
  // The transport's own kind stays findable under the portal's sentence.
  EXPECT_TRUE(hosts.error().is<RequestNotAnswered>());
  // The full text equals the message, so keeping the transport's error underneath does not repeat
  // its words to the user.
  EXPECT_EQ(hosts.error().full(), error.message);
}

TEST_F(HttpsTransportTest, RefusedSignOutIsOneInformationLineAndTheTokenIsNeverLogged) {
  portal().reset(
      PortalScenario().on("POST", "/portal/app/sign-out", json_reply(R"({"error":"boom"})", 500)));
  // Has to exist before the call, so that the lines it logs are captured.
  log::Capture capture;
  // A refused sign-out shows up only in the log, at Info level. The answer's body has neither
  // error_description nor description, and the reason logged below is made from the status.
  HttpsPortal(limits()).sign_out(identity(), true);

  const auto lines = capture.with_message(
      "sign-in: could not end the session at the portal; it runs out within its hour");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, log::Level::Info);
  EXPECT_EQ(lines[0].target, "tavren::account");
  EXPECT_EQ(lines[0].field("portal"), portal().address());
  EXPECT_EQ(lines[0].field("why"), "The portal answered 500 Internal Server Error.");

  const auto described = capture.with_message("portal: request");
  ASSERT_EQ(described.size(), 1u);
  EXPECT_NE(described[0].field("request")->find("[Authorization: <redacted>]"), std::string::npos);
  // Goes through all captured events, messages and fields alike, not just the two lines looked up
  // above.
  for (const auto& event : capture.events()) {
    EXPECT_EQ(event.message.find(kToken), std::string::npos);
    for (const auto& field : event.fields)
      EXPECT_EQ(field.value.find(kToken), std::string::npos) << field.name;
  }
  // Shows that the token really was sent; otherwise its absence from the log would prove nothing.
  EXPECT_EQ(only_request().header("Authorization"), "Bearer " + std::string(kToken));
}

}  // namespace
}  // namespace tavren::desktop::portal
