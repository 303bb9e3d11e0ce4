/*
 * Runs the browser sign-in, alone and through an account, against a fake portal, and checks the
 * result, the pages the browser gets and what the portal saw. In most tests start() puts the
 * sign-in on a worker thread, the test plays the browser with ScriptedBrowser or raw requests to
 * the loopback port, and finish() collects the result. The worker reads the fixture's own members,
 * so shell, limits and desk have to be set before start(). One portal serves the whole suite and
 * is reset before each test.
 */
#include "desktop/signin/browser_sign_in.hpp"

#include "desktop/signin/account.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "desktop/signin/tests/scripted_browser.hpp"
#include "env/log.hpp"
#include "peers/fake_portal.hpp"
#include "support/result_matchers.hpp"
#include "support/wait_until.hpp"

namespace tavren::desktop::signin {
namespace {

using namespace std::chrono_literals;
using portal::SignedIn;
using tavren::testing::FakePortal;
using tavren::testing::FakeSignInDesk;
using tavren::testing::HasError;
using tavren::testing::IsOk;
using testing::CapturingShell;
using testing::exchange_raw;
using ::testing::HasSubstr;
using testing::ScriptedBrowser;
using ::testing::StartsWith;

// Only the status line, so a check with it holds whatever headers and body follow.
constexpr std::string_view kNotFound = "HTTP/1.1 404 Not Found\r\n";
// For a whole sign-in through the fake portal, which on a loaded machine (TLS under the
// sanitizers) takes seconds; it ends when the callback comes, and the test that times the
// wait out sets its own.
constexpr std::chrono::milliseconds kBrowserWait = 60s;

class BrowserSignInTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { portal_ = new FakePortal(); }
  static void TearDownTestSuite() {
    delete portal_;
    portal_ = nullptr;
  }

  // The desk is served after the reset; a test that resets the portal again, or swaps desk_, has
  // to call serve_sign_in again before it starts.
  BrowserSignInTest() {
    portal_->reset({});
    portal_->serve_sign_in(desk_);
    services_.shell = &shell_;
    services_.transport.ca_file = portal_->ca_file();
    // A request head that a loaded machine holds back still comes whole: only the test of
    // idle clients sets a short connection limit.
    services_.limits = SignInLimits{kBrowserWait, kBrowserWait, 20ms};
    // A constructor cannot use ASSERT, which returns from the function, so a failure is recorded
    // here and the value is read only when there is one.
    auto pkce = new_pkce();
    EXPECT_THAT(pkce, IsOk());
    if (pkce.ok()) pkce_ = *pkce;
  }
  // Runs before any member is destroyed, while the worker may still be using them. Setting the
  // flag first keeps a test that stopped early from sitting out the browser wait. After finish()
  // has taken the result, result_ is no longer valid and there is nothing to wait for.
  ~BrowserSignInTest() override {
    cancel_->store(true);
    if (result_.valid()) result_.wait();
  }

  // The address is stored in the fixture because the worker reads it there after this call has
  // returned. The async policy forces a real thread: a deferred task would run only when asked for
  // its result, and no test could talk to it meanwhile.
  void start(std::string address = portal_->address()) {
    address_ = std::move(address);
    result_ = std::async(std::launch::async, [this] {
      return sign_in_with_browser(address_, pkce_, cancel_, services_);
    });
  }
  // A wait of zero only looks at the state. It needs a valid result_, so it belongs between
  // start() and finish().
  bool still_waiting() { return result_.wait_for(0ms) == std::future_status::timeout; }
  // Call once for each start(), since get() empties the future. The bound is 60 s + 5 s = 65 s,
  // longer than the sign-in's own browser wait, so its own time-out error arrives before this one.
  Result<SignedIn> finish() {
    if (result_.wait_for(kBrowserWait + 5s) != std::future_status::ready) {
      return Error("the sign-in never ended");
    }
    return result_.get();
  }
  // The query goes in as it stands, with no escaping, so tests can send malformed ones.
  std::string callback(std::string_view query) {
    return fmt::format("GET /callback?{} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", query);
  }
  std::string right_state() const { return "state=" + pkce_.state; }

  static FakePortal* portal_;
  std::shared_ptr<FakeSignInDesk> desk_ = std::make_shared<FakeSignInDesk>();
  CapturingShell shell_;
  SignInServices services_;
  Pkce pkce_;
  CancelFlag cancel_ = new_cancel_flag();
  std::string address_;
  // Declared last and so destroyed first: a future from std::async blocks until its thread ends,
  // which keeps the members above alive for the worker.
  std::future<Result<SignedIn>> result_;
};

FakePortal* BrowserSignInTest::portal_ = nullptr;

TEST_F(BrowserSignInTest, ABrowserFollowingThePortalSignsIn) {
  // Set up before start() so that it sees the sign-in's events from the first one on.
  log::Capture capture;
  ScriptedBrowser browser(portal_->ca_file());
  services_.shell = &browser;
  start();
  auto identity = finish();
  const auto seen = browser.finished();
  ASSERT_THAT(identity, IsOk()) << "the browser ended on " << seen.status << " at " << seen.last_url
                                << " (" << seen.error << ")";
  EXPECT_EQ(identity->portal, portal_->address());
  EXPECT_EQ(identity->tenant, "acme");
  EXPECT_EQ(identity->subject, "ada@example.com");
  // 3,600,000 ms is one hour between obtaining the identity and its expiry.
  EXPECT_EQ(identity->expires_unix_ms - identity->obtained_unix_ms, 3'600'000u);

  const auto visits = desk_->sign_ins();
  ASSERT_EQ(visits.size(), 1u);
  // The portal has to see the challenge and state of the very Pkce the test passed in. The
  // confirmation code is computed from the challenge alone, so both sides can show the same one.
  EXPECT_EQ(visits[0].challenge, pkce_.challenge);
  EXPECT_EQ(visits[0].challenge_method, "S256");
  EXPECT_EQ(visits[0].state, pkce_.state);
  EXPECT_EQ(visits[0].confirmation_code, confirmation_code(pkce_.challenge));
  const auto checks = desk_->token_checks();
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_TRUE(checks[0].accepted());

  EXPECT_EQ(seen.status, 200);
  EXPECT_EQ(seen.last_url, fmt::format("http://127.0.0.1:{}/callback?state={}&code={}",
                                       visits[0].port, pkce_.state, visits[0].code));
  EXPECT_THAT(seen.body, HasSubstr("<h1 style=\"font-size:1.4rem\">Tavren is signed in</h1>"));

  const auto opening = capture.with_message("sign-in: opening the browser");
  ASSERT_EQ(opening.size(), 1u);
  EXPECT_EQ(opening[0].field("port"), visits[0].port);
  const auto done = capture.with_message("sign-in: signed in");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].field("tenant"), "acme");
  EXPECT_EQ(done[0].field("subject"), "ada@example.com");
  // The fake portal's tokens begin with "token-", as in "Bearer token-1", so no logged field may
  // contain that text.
  for (const auto& event : capture.events()) {
    for (const auto& field : event.fields)
      EXPECT_THAT(field.value, ::testing::Not(HasSubstr("token-"))) << event.message;
  }
}

// The constructor has already served a desk that accepts, so the refusing one has to be served in
// its place before start().
TEST_F(BrowserSignInTest, CancelAtThePortalEndsTheSignIn) {
  FakeSignInDesk::Options refusing;
  refusing.deny = true;
  desk_ = std::make_shared<FakeSignInDesk>(refusing);
  portal_->serve_sign_in(desk_);
  ScriptedBrowser browser(portal_->ca_file());
  services_.shell = &browser;
  start();
  EXPECT_THAT(finish(), HasError("You pressed Cancel in the browser, so Tavren is not signed in."));
  const auto seen = browser.finished();
  EXPECT_EQ(seen.status, 200);
  EXPECT_THAT(seen.body, HasSubstr("<title>Tavren was not signed in</title>"));
  EXPECT_THAT(seen.body, HasSubstr("You pressed Cancel. You can close this tab."));
  // A refusal brings no code, so nothing may be sent to the portal for checking.
  EXPECT_TRUE(desk_->token_checks().empty());
}

TEST_F(BrowserSignInTest, ForgedRequestsGetNotFoundAndTheWaitGoesOn) {
  start();
  const std::uint16_t port = shell_.port();
  ASSERT_NE(port, 0);
  const std::string state = right_state();
  // Each request breaks one rule of the callback or more: a wrong, missing or doubled state, a
  // code that is empty or not plain hex digits, another method or path, or no request line.
  // "ab%31" would decode to "ab1", which is all hex digits, yet it is refused: the code is judged
  // as it was sent. The method's case counts too, so "get" fails.
  const std::string forged[] = {
      callback("state=wrong&code=ab12"),
      callback("state=wrong&" + state + "&code=ab12"),
      callback(state + "&code=not-hex"),
      callback(state + "&code=ab%31"),
      callback(state + "&code="),
      callback("error=access_denied"),
      callback("state=wrong&error=access_denied"),
      "POST /callback?" + state + "&code=ab12 HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
      "get /callback?" + state + "&code=ab12 HTTP/1.1\r\n\r\n",
      "GET /favicon.ico HTTP/1.1\r\n\r\n",
      "\r\n\r\n",
      // An oversized head: reading stops after 8 KiB, without waiting for its end.
      "GET /callback?state=wrong&code=ab&pad=" + std::string(20'000, 'x'),
  };
  // All twelve go to the same pending sign-in, one after another. Checking after each one shows
  // which request ended the wait, if one does.
  for (const std::string& request : forged) {
    EXPECT_THAT(exchange_raw(port, request), StartsWith(std::string(kNotFound)))
        << request.substr(0, 80);
    EXPECT_TRUE(still_waiting()) << request.substr(0, 80);
  }
  EXPECT_TRUE(desk_->token_checks().empty());

  // The right state with a code the portal never issued reaches the portal, which refuses.
  const std::string answer = exchange_raw(port, callback(state + "&code=ab12"));
  // The browser gets a 200 page even though the portal refuses the code; the refusal shows in the
  // sign-in's result.
  EXPECT_THAT(answer, StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(finish(), HasError("The portal did not accept this sign-in."));
  ASSERT_EQ(desk_->token_checks().size(), 1u);
  EXPECT_FALSE(desk_->token_checks()[0].code_matches);
}

TEST_F(BrowserSignInTest, IdleAndTricklingClientsAreDroppedAtTheirDeadline) {
  services_.limits.connection = 600ms;
  start();
  const std::uint16_t port = shell_.port();
  ASSERT_NE(port, 0);
  // The trickler would hold a per-read time-out for ever: a byte every 50 ms.
  std::atomic<bool> stop_trickling{false};
  // Sends one byte, then reads for up to 50 ms, so each pass costs about 50 ms. The head has at
  // least 60 characters and would need 3 s or more, while the limit of 600 ms passes after about
  // twelve.
  auto trickled = std::async(std::launch::async, [&] {
    auto stream = platform::TcpStream::connect_loopback(port, 1s);
    if (!stream.ok()) return std::string("no connection");
    (void)stream->set_read_timeout(50ms);
    const std::string head = callback(right_state() + "&code=ab12");
    std::string answer;
    char piece[1024];
    // A read that times out just leads to the next byte. The loop ends on an answer, on the stop
    // flag or when the other side closes, which reads as zero bytes and leaves the answer empty.
    // The remainder keeps the index inside the head however long the loop runs.
    for (std::size_t i = 0; !stop_trickling && answer.empty(); ++i) {
      (void)stream->write_all(std::string_view(head).substr(i % head.size(), 1));
      auto got = stream->read_some(piece);
      if (got.ok() && *got > 0) answer.assign(piece, *got);
      if (got.ok() && *got == 0) break;
    }
    return answer;
  });
  const auto started = std::chrono::steady_clock::now();
  auto idle = platform::TcpStream::connect_loopback(port, 1s);
  ASSERT_THAT(idle, IsOk());

  // Both get the page for a request that never came whole, each at its deadline. Without it
  // neither would get an answer at all: the bounds only end a hang.
  ASSERT_EQ(trickled.wait_for(30s), std::future_status::ready);
  stop_trickling = true;
  EXPECT_THAT(trickled.get(), StartsWith(std::string(kNotFound)));
  (void)idle->set_read_timeout(30s);
  char piece[64];
  auto idle_answer = idle->read_some(piece);
  ASSERT_THAT(idle_answer, IsOk());
  EXPECT_EQ(std::string(piece, *idle_answer).substr(0, kNotFound.size()), kNotFound);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  // Dropping both clients must not use up the sign-in itself.
  EXPECT_TRUE(still_waiting());

  // The way is free again for the browser.
  const auto page = testing::visit(shell_.link(), portal_->ca_file(), false);
  EXPECT_THAT(
      exchange_raw(port, fmt::format("GET {} HTTP/1.1\r\n\r\n",
                                     page.last_url.substr(page.last_url.find("/callback")))),
      StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(finish(), IsOk());
}

TEST_F(BrowserSignInTest, CancelEndsTheWaitWithinAPoll) {
  services_.limits.poll = 100ms;
  start();
  const std::uint16_t port = shell_.port();
  ASSERT_NE(port, 0);
  std::this_thread::sleep_for(150ms);  // into the wait's polls, which show nothing outside
  auto set = std::chrono::steady_clock::now();
  cancel_->store(true);
  EXPECT_THAT(finish(), HasError("Signing in was cancelled."));
  // Unseen, the cancel would wait out the browser's minute: well under that, on any machine.
  EXPECT_LE(std::chrono::steady_clock::now() - set, 20s);
}

// The client connects and sends nothing, so the cancel has to be noticed while a connection is
// being read, not just while waiting for one. The 250 ms pause spans two and a half polls.
TEST_F(BrowserSignInTest, CancelIsSeenWhileAClientHoldsTheListener) {
  services_.limits.poll = 100ms;
  services_.limits.connection = kBrowserWait;
  start();
  const std::uint16_t port = shell_.port();
  ASSERT_NE(port, 0);
  auto idle = platform::TcpStream::connect_loopback(port, 1s);
  ASSERT_THAT(idle, IsOk());
  // Accepted and being read: nothing shows the accept on the client's side.
  std::this_thread::sleep_for(250ms);
  auto set = std::chrono::steady_clock::now();
  cancel_->store(true);
  EXPECT_THAT(finish(), HasError("Signing in was cancelled."));
  // Unseen, the cancel would wait out the client's connection, as long as the browser's wait.
  EXPECT_LE(std::chrono::steady_clock::now() - set, 20s);
}

// The capturing shell follows no link and the test sends no request, so the 200 ms wait runs out.
// The text tells this end from the 65 s bound in finish().
TEST_F(BrowserSignInTest, NoBrowserInTime) {
  services_.limits.browser_wait = 200ms;
  start();
  EXPECT_THAT(finish(), HasError("The browser did not come back in time. Sign in again."));
}

// Refuses to open anything and counts the attempts, which shows whether an address was turned down
// before the shell was asked. Its name() appears in the expected error; its own "no opener" does
// not.
class RefusingShell final : public platform::ShellOpener {
 public:
  Status open(std::string_view) override {
    ++opened;
    return Error("no opener");
  }
  std::string name() const override { return "The test's opener"; }
  int opened = 0;
};

TEST_F(BrowserSignInTest, FailuresBeforeTheWait) {
  RefusingShell refusing;
  services_.shell = &refusing;
  struct Case {
    std::string address;
    std::string_view text;
    int opened;
  };
  // The first two addresses fail on their characters, a space and a letter outside ASCII. The
  // third has plain characters but the wrong scheme. Only the portal's real address gets as far as
  // the shell, hence the single 1.
  const Case cases[] = {
      {"https://portal example.com",
       "Tavren will not open that page: the address has characters a link does not.", 0},
      {"https://portäl.example.com",
       "Tavren will not open that page: the address has characters a link does not.", 0},
      {"http://portal.example.com", "Tavren will not open that page: it does not begin https://.",
       0},
      {portal_->address(), "The test's opener could not open the browser.", 1},
  };
  for (const Case& c : cases) {
    refusing.opened = 0;
    // Called directly on the test's thread: each case has to return before the wait for the
    // browser, so no request is needed to end it.
    auto result = sign_in_with_browser(c.address, pkce_, cancel_, services_);
    // error() is read next and needs a failed result, so a success stops the test here.
    ASSERT_FALSE(result.ok()) << c.address;
    EXPECT_EQ(result.error().full(), c.text);
    EXPECT_EQ(refusing.opened, c.opened) << c.address;
  }
}

TEST_F(BrowserSignInTest, AnUnreachablePortalGivesTheTransportsText) {
  // Nothing listens on a port just closed.
  std::uint16_t closed = 0;
  {
    // Port 0 lets the system pick a free port. The listener closes at the end of this block, and
    // only the number is kept.
    auto spare = platform::TcpListener::bind_loopback(0);
    ASSERT_THAT(spare, IsOk());
    closed = spare->port();
  }
  const std::string address = fmt::format("https://127.0.0.1:{}", closed);
  start(address);
  const std::uint16_t port = shell_.port();
  ASSERT_NE(port, 0);
  EXPECT_THAT(exchange_raw(port, callback(right_state() + "&code=ab12")),
              StartsWith("HTTP/1.1 200 OK\r\n"));
  // The expected text stops at the colon, leaving the transport's own reason after it unchecked.
  EXPECT_THAT(finish(), HasError("Could not reach " + address + ": "));
}

TEST_F(BrowserSignInTest, TheAccountSignsInThroughTheBrowserAndListsTheDesktops) {
  const std::string hosts =
      R"({"hosts":[{"host":"h1","display_name":"One","backend":"vesk","online":true}]})";
  portal_->reset(tavren::testing::PortalScenario().on("GET", "/portal/hosts",
                                                      tavren::testing::json_reply(hosts)));
  portal_->serve_sign_in(desk_);
  ScriptedBrowser browser(portal_->ca_file());
  services_.shell = &browser;
  Account account = create_account(std::make_shared<HttpsAccountPortal>(services_));
  start_sign_in(account, portal_->address());
  // Copied before the first poll, to compare later with the code the portal saw.
  const std::string code = account.attempt->code;
  (void)tavren::testing::wait_until(
      [&] {
        // Polling is what moves the account from signing in to having its list, and no poll on the
        // way may return anything. The wait's own result is dropped, because the assertion after
        // it fails with the account's notice.
        EXPECT_THAT(poll_account(account), ::testing::IsEmpty());
        return account.desktops.has_value();
      },
      kBrowserWait, 2ms);
  ASSERT_TRUE(account.desktops.has_value()) << (account.notice ? account.notice->text : "");
  ASSERT_EQ(account.desktops->size(), 1u);
  EXPECT_EQ((*account.desktops)[0].display_name, "One");
  EXPECT_EQ(account.signed_in->tenant, "acme");
  ASSERT_EQ(desk_->sign_ins().size(), 1u);
  EXPECT_EQ(desk_->sign_ins()[0].confirmation_code, code);
  const auto requests = portal_->requests();
  ASSERT_FALSE(requests.empty());
  // The list of desktops is the last request, and it has to carry the token from the sign-in.
  EXPECT_EQ(requests.back().header("Authorization"), "Bearer token-1");
}

// Requests that a portal never answers hold the close for its wait only, and the account's
// end not for their time-outs: going, it stops them.
TEST_F(BrowserSignInTest, AStalledPortalHoldsTheCloseForItsWaitOnlyAndTheAccountsEndNotAtAll) {
  const auto stalled = tavren::testing::stall_before_head();
  portal_->reset(tavren::testing::PortalScenario()
                     .on("GET", "/portal/hosts", stalled)
                     .on("POST", "/portal/connect/h1", stalled)
                     .on("POST", "/portal/app/sign-out", stalled));
  portal_->serve_sign_in(desk_);
  ScriptedBrowser browser(portal_->ca_file());
  services_.shell = &browser;
  // Held in an optional so that the test can destroy the account at a moment it can time.
  std::optional<Account> account = create_account(std::make_shared<HttpsAccountPortal>(services_));
  account->policy.close_wait = 300ms;
  start_sign_in(*account, portal_->address());
  (void)tavren::testing::wait_until(
      [&] {
        (void)poll_account(*account);
        return account->signed_in.has_value();
      },
      30s, 2ms);
  ASSERT_TRUE(account->signed_in.has_value());
  start_portal_connect(*account, ConnectRequest{"h1", "One", std::nullopt});
  (void)portal_->wait_for_requests(
      [](const auto& requests) {
        const auto asked = [&](std::string_view path) {
          return std::any_of(requests.begin(), requests.end(),
                             [&](const auto& request) { return request.path() == path; });
        };
        return asked("/portal/hosts") && asked("/portal/connect/h1");
      },
      30s);
  // Both tasks are still held by the account, so the close and the account's end meet unanswered
  // requests.
  ASSERT_TRUE(account->list_task && account->connecting);

  auto started = std::chrono::steady_clock::now();
  sign_out_on_close(*account);
  const auto closing = std::chrono::steady_clock::now() - started;
  // A close or an end that waited for the stalled answers would take their 20 s time-out;
  // half that leaves a loaded machine room.
  EXPECT_GE(closing, 300ms);
  EXPECT_LT(closing, 10s);

  // The client looks at a stop about once a second while it waits for an answer.
  started = std::chrono::steady_clock::now();
  account.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

}  // namespace
}  // namespace tavren::desktop::signin
