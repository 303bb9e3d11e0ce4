/*
 * Drives an Account through its functions against scripted portals and clocks, then checks its
 * state, its queued outcomes and its threads. HandPortal holds worker calls until the test answers
 * them, and poll_until polls the account so that finished work reaches it, gathering the outcomes
 * for the tests to read. The keeper runs on a clock that stands still or, in one test, leaps
 * ahead. The thread tests use a portal whose sign-ins are slow to stop, so that a thread left
 * behind would be counted.
 */
#include "desktop/signin/account.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "desktop/signin/account_texts.hpp"
#include "support/live_threads.hpp"
#include "support/regex_matchers.hpp"
#include "support/result_matchers.hpp"
#include "support/wait_until.hpp"

namespace tavren::desktop::signin {
namespace {

using namespace std::chrono_literals;
using portal::SignedIn;
using tavren::testing::FullyMatches;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::string_view kPortalA = "https://a.example.com";
constexpr std::string_view kPortalB = "https://b.example.com:8443";
constexpr std::uint64_t kNow = 1'700'000'000'000;

// A portal the test answers by hand. Sign-ins wait for the test (or their cancel flag);
// connects wait while held; the rest answer at once as scripted.
class HandPortal final : public AccountPortal {
 public:
  Result<SignedIn> sign_in(std::string_view portal, const Pkce&,
                           const CancelFlag& cancel) override {
    std::unique_lock lock(mutex_);
    sign_ins.emplace_back(portal);
    for (;;) {
      // A queued result is looked at before the cancel flag, so an answer already given wins over
      // a cancel.
      if (!sign_in_results_.empty()) {
        Result<SignedIn> result = std::move(sign_in_results_.front());
        sign_in_results_.pop_front();
        // identity_for leaves the portal empty; the address the account asked for is filled in
        // here, as the tests compare it later.
        if (result.ok()) result->portal = std::string(portal);
        return result;
      }
      if (cancel->load()) return Error("Signing in was cancelled.");
      // The flag is a bare atomic that cannot notify the condition variable, so the wait ends
      // every 5 ms to look at it again.
      changed_.wait_for(lock, 5ms);
    }
  }
  Result<std::vector<portal::Desktop>> list_hosts(const SignedIn&) override {
    std::lock_guard lock(mutex_);
    ++lists;
    return list_answer();
  }
  Result<portal::ConnectTarget> connect(const SignedIn&, std::string_view host) override {
    std::unique_lock lock(mutex_);
    // Recorded before the wait, so a test can see that a held connect has reached the portal.
    connects.emplace_back(host);
    changed_.wait(lock, [&] { return !hold_connects; });
    return connect_answer(host);
  }
  // Takes no lock and runs on the keeper's thread, so a test sets renew_answer before the sign-in
  // that starts the keeper.
  Result<SignedIn> renew(const SignedIn& identity) override { return renew_answer(identity); }
  void sign_out(const SignedIn& identity, bool closing) override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !hold_sign_outs; });
    // Recorded after the wait, unlike a connect: an entry in sign_outs means that the sign-out was
    // let through.
    sign_outs.emplace_back(identity.portal, closing);
  }

  void finish_sign_in(Result<SignedIn> result) {
    std::lock_guard lock(mutex_);
    sign_in_results_.push_back(std::move(result));
    changed_.notify_all();
  }
  void release_connects() {
    std::lock_guard lock(mutex_);
    hold_connects = false;
    changed_.notify_all();
  }
  // Sign-outs wait, as on a portal that does not answer, until released.
  void hold_sign_outs_until_released() {
    std::lock_guard lock(mutex_);
    hold_sign_outs = true;
  }
  void release_sign_outs() {
    std::lock_guard lock(mutex_);
    hold_sign_outs = false;
    changed_.notify_all();
  }
  // Copies the field under the mutex, because workers may be appending to it while the test looks.
  // The field has to be one of this portal's own.
  template <typename T>
  T read(const T& field) {
    std::lock_guard lock(mutex_);
    return field;
  }

  std::vector<std::string> sign_ins;
  std::vector<std::string> connects;
  std::vector<std::pair<std::string, bool>> sign_outs;
  int lists = 0;
  bool hold_connects = false;
  bool hold_sign_outs = false;
  std::function<Result<std::vector<portal::Desktop>>()> list_answer = [] {
    return std::vector<portal::Desktop>{portal::Desktop{"h1", {}, "Desk one", "vesk", true, {}}};
  };
  std::function<Result<portal::ConnectTarget>(std::string_view)> connect_answer =
      [](std::string_view host) {
        return portal::ConnectTarget{portal::ConnectTarget::Kind::TicketLink,
                                     "tavren://connect/" + std::string(host)};
      };
  std::function<Result<SignedIn>(const SignedIn&)> renew_answer = [](const SignedIn&) {
    return Result<SignedIn>(portal::portal_message_error("not in this test"));
  };

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Result<SignedIn>> sign_in_results_;
};

// The keeper's clock stands where the account's does; its waits are real.
class StillTime final : public KeeperTime {
 public:
  // With the clock fixed at kNow, a one-hour token stays 30 minutes short of its renewal, so the
  // keeper only waits and never calls the portal.
  std::uint64_t now_unix_ms() override { return kNow; }
  bool wait_for_stop(UnboundedQueue<StopKeeper>::Receiver& stop, milliseconds limit) override {
    return real_keeper_time().wait_for_stop(stop, limit);
  }
};

// Issued at kNow for one hour by default. Passing an expiry below kNow makes a token that has
// already run out.
SignedIn identity_for(std::string_view tenant = "acme", std::uint64_t expires = kNow + 3'600'000) {
  return SignedIn{"", "token", std::string(tenant), "ada", kNow, expires, std::nullopt};
}

class AccountTest : public ::testing::Test {
 protected:
  AccountTest() {
    clock_.set_wall(std::chrono::system_clock::time_point(std::chrono::milliseconds(kNow)));
    clock_.advance(1h);  // a monotonic clock well away from its epoch
    // Set again after the advance, so that the wall clock stands at kNow, the time the identities
    // and the keeper use, whatever the advance did to it.
    clock_.set_wall(std::chrono::system_clock::time_point(std::chrono::milliseconds(kNow)));
    account_.clock = &clock_;
    account_.keeper_time = std::make_shared<StillTime>();
  }
  // Runs before the members are destroyed. The account joins its workers when it goes, so one
  // still blocked in a held connect, a held sign-out or an unanswered sign-in would hang the test
  // there.
  ~AccountTest() override {
    portal_->release_connects();
    portal_->release_sign_outs();
    if (account_.attempt) account_.attempt->cancel->store(true);
  }

  // Polls as the window's frames would until `done` holds, keeping every outcome. Every
  // caller expects it to hold: the bound only ends a hang.
  bool poll_until(const std::function<bool()>& done) {
    // Polls before it tests the condition, so a condition that is true at once still gathers one
    // round of outcomes. Tests use that to fetch notices queued by the calls just made.
    return tavren::testing::wait_until(
        [&] {
          for (AccountOutcome& outcome : poll_account(account_))
            outcomes_.push_back(std::move(outcome));
          return done();
        },
        30s);
  }
  void sign_in_to(std::string_view portal, SignedIn identity = identity_for()) {
    start_sign_in(account_, portal);
    portal_->finish_sign_in(std::move(identity));
    // Waits for the first desktop list as well, so the caller starts with no list request running.
    // A failed assertion here ends only this helper, not the test that called it.
    ASSERT_TRUE(poll_until([&] { return account_.signed_in && !account_.list_task; }));
    // Drops what the sign-in itself queued, leaving the caller with its own outcomes only.
    outcomes_.clear();
  }
  // The notices queued for one saved entry, in order.
  std::vector<std::string> notices_for(std::string_view entry) const {
    std::vector<std::string> texts;
    for (const AccountOutcome& outcome : outcomes_) {
      if (const auto* notice = std::get_if<EntryNotice>(&outcome);
          notice && notice->entry_id == entry)
        texts.push_back(notice->text);
    }
    return texts;
  }
  std::vector<std::string> opened() const {
    std::vector<std::string> links;
    for (const AccountOutcome& outcome : outcomes_) {
      if (const auto* open = std::get_if<OpenTicketLink>(&outcome)) links.push_back(open->link);
    }
    return links;
  }
  std::string notice_text() const { return account_.notice ? account_.notice->text : ""; }

  // Members are destroyed in reverse order, so the account goes first, while the portal and the
  // clock it points to still exist. The portal also has to be declared before the account that is
  // created from it.
  platform::ManualClock clock_;
  std::shared_ptr<HandPortal> portal_ = std::make_shared<HandPortal>();
  Account account_ = create_account(portal_);
  std::vector<AccountOutcome> outcomes_;
};

TEST_F(AccountTest, ASignInShowsItsCodeThenKeepsItAndAsksForTheList) {
  // The attempt and its code are there as soon as the call returns, before the portal has
  // answered, and the notice has to show that same code.
  start_sign_in(account_, kPortalA);
  ASSERT_TRUE(account_.attempt.has_value());
  EXPECT_THAT(account_.attempt->code, FullyMatches("[0-9]{3} [0-9]{3}"));
  EXPECT_EQ(notice_text(),
            "Your browser opened at the portal. Sign in there, and press Allow only "
            "if the page shows " +
                account_.attempt->code + ". Then come back here.");
  EXPECT_FALSE(account_.notice->problem);

  portal_->finish_sign_in(identity_for());
  ASSERT_TRUE(poll_until([&] { return account_.desktops.has_value(); }));
  EXPECT_FALSE(account_.attempt.has_value());
  EXPECT_EQ(account_.signed_in->portal, kPortalA);
  EXPECT_EQ(notice_text(), "Signed in to https://a.example.com as ada.");
  EXPECT_TRUE(account_.keeper.has_value());
  // Exact equality works because the manual clock does not move during the test.
  EXPECT_EQ(account_.last_list_request, clock_.monotonic_now());
  EXPECT_FALSE(account_.list_quiet);
  EXPECT_EQ(account_.desktops->size(), 1u);
  EXPECT_THAT(tavren::testing::thread_names(), ::testing::Contains("tavren-keeper"));
}

// A connect while signed out starts a sign-in and waits for it. Cancelling ends both, and the
// portal's sentence appears in the account's notice and, after "Not connected.", in the entry's.
// The second half repeats the failure with an error from the portal and no connect waiting.
TEST_F(AccountTest, AFailedOrCancelledSignInFailsThePendingConnect) {
  connect_through_portal(account_, "a.example.com", new_connect_request("e1", "", "h1", "Desk"));
  ASSERT_TRUE(account_.attempt.has_value());
  account_.attempt->cancel->store(true);
  ASSERT_TRUE(poll_until([&] { return !account_.attempt; }));
  EXPECT_EQ(notice_text(), "Signing in was cancelled.");
  EXPECT_TRUE(account_.notice->problem);
  EXPECT_THAT(notices_for("e1"),
              ElementsAre("Signing in to a.example.com first. Finish in your browser, and Desk "
                          "opens after.",
                          "Not connected. Signing in was cancelled."));
  EXPECT_FALSE(account_.pending_connect.has_value());
  EXPECT_FALSE(account_.signed_in.has_value());

  outcomes_.clear();
  start_sign_in(account_, kPortalA);
  portal_->finish_sign_in(portal::portal_message_error("The portal did not accept this sign-in."));
  ASSERT_TRUE(poll_until([&] { return !account_.attempt; }));
  EXPECT_EQ(notice_text(), "The portal did not accept this sign-in.");
}

// The first connect is held at the portal while the second is requested, so the two surely
// overlap. The second is refused rather than queued: h2 never reaches the portal.
TEST_F(AccountTest, OneConnectAtATime) {
  sign_in_to(kPortalA);
  portal_->hold_connects = true;
  // The capital letter and the trailing slash do not make this another portal; the address still
  // matches the one signed in to.
  connect_through_portal(account_, "A.example.com/", new_connect_request("e1", "", "h1", "One"));
  connect_through_portal(account_, "a.example.com", new_connect_request("e2", "", "h2", "Two"));
  ASSERT_TRUE(poll_until([&] { return portal_->read(portal_->connects).size() == 1; }));
  EXPECT_TRUE(account_.connecting.has_value());
  portal_->release_connects();
  ASSERT_TRUE(poll_until([&] { return !account_.connecting; }));
  EXPECT_THAT(notices_for("e1"), ElementsAre("Asking a.example.com for One..."));
  EXPECT_THAT(notices_for("e2"),
              ElementsAre("Tavren is connecting to another desktop. Try again in a moment."));
  EXPECT_THAT(opened(), ElementsAre("tavren://connect/h1"));
  EXPECT_THAT(portal_->read(portal_->connects), ElementsAre("h1"));
  // Notices of a frame come before its opens.
  EXPECT_TRUE(std::holds_alternative<OpenTicketLink>(outcomes_.back()));
}

// The first connect starts the sign-in, the second takes its place as the one waiting, and the
// third is refused because it needs another portal. When the sign-in finishes, only h2 opens.
TEST_F(AccountTest, ThePendingConnectOpensAfterTheSignInAndAnotherEntryReplacesIt) {
  connect_through_portal(account_, "a.example.com", new_connect_request("e1", "", "h1", "One"));
  connect_through_portal(account_, "a.example.com", new_connect_request("e2", "", "h2", "Two"));
  connect_through_portal(account_, "b.example.com:8443", new_connect_request("e3", "", "h3", "3"));
  ASSERT_TRUE(poll_until([] { return true; }));
  EXPECT_THAT(notices_for("e1"),
              ElementsAre("Signing in to a.example.com first. Finish in your browser, and One "
                          "opens after.",
                          "Not connected. Connect was pressed on another entry while Tavren was "
                          "signing in."));
  EXPECT_THAT(notices_for("e3"), ElementsAre("Tavren is signing in to a.example.com now. Finish "
                                             "or cancel that, then connect again."));
  portal_->finish_sign_in(identity_for());
  ASSERT_TRUE(poll_until([&] { return !opened().empty(); }));
  EXPECT_THAT(opened(), ElementsAre("tavren://connect/h2"));
  EXPECT_THAT(notices_for("e2"), ElementsAre("Signing in to a.example.com first. Finish in your "
                                             "browser, and Two opens after.",
                                             "Asking a.example.com for Two..."));
  // One sign-in served both entries of the first portal, and the refused entry started none.
  EXPECT_THAT(portal_->read(portal_->sign_ins), ElementsAre(std::string(kPortalA)));
}

TEST_F(AccountTest, AnEntryOfAnotherPortalSignsOutAndInThere) {
  sign_in_to(kPortalA);
  connect_through_portal(account_, "b.example.com:8443", new_connect_request("e1", "", "h1", "B"));
  // The old sign-in is gone from the account at once, without waiting for its portal to be told.
  EXPECT_FALSE(account_.signed_in.has_value());
  ASSERT_TRUE(account_.attempt.has_value());
  ASSERT_EQ(account_.attempt->portal, kPortalB);
  portal_->finish_sign_in(identity_for());
  ASSERT_TRUE(poll_until([&] { return !opened().empty(); }));
  EXPECT_EQ(account_.signed_in->portal, kPortalB);
  // The old portal's sign-out runs on its own worker, maybe still on its way.
  ASSERT_TRUE(poll_until([&] { return !portal_->read(portal_->sign_outs).empty(); }));
  // The false marks an ordinary sign-out, as opposed to one made while the window closes.
  EXPECT_THAT(portal_->read(portal_->sign_outs),
              ElementsAre(std::pair<std::string, bool>(std::string(kPortalA), false)));
}

TEST_F(AccountTest, AnExpiredTokenCountsAsSignedOut) {
  // The expiry lies 1 ms in the past. As it also lies before the time of issue, the keeper's
  // half-life is zero and its renewal is due at kNow + 30,000, which the still clock does not
  // reach. The account therefore still holds the identity when the connect comes.
  sign_in_to(kPortalA, identity_for("acme", kNow - 1));
  connect_through_portal(account_, "a.example.com", new_connect_request("e1", "", "h1", "One"));
  EXPECT_TRUE(account_.attempt.has_value());
  // The expired token is not tried at the portal; the connect waits for the new sign-in instead.
  EXPECT_THAT(portal_->read(portal_->connects), IsEmpty());
  portal_->finish_sign_in(identity_for());
  ASSERT_TRUE(poll_until([&] { return !opened().empty(); }));
  ASSERT_TRUE(poll_until([&] { return portal_->read(portal_->sign_outs).size() == 1; }));
}

// Checks the tenant at both points where a connect can go ahead: after a sign-in it waited for,
// and at once while signed in. Spaces and tabs around the entry's tenant are ignored, but case is
// not, so " acme\t" passes and "Acme" is refused.
TEST_F(AccountTest, TheEntrysTenantMustMatchUnlessEmpty) {
  const std::string mismatch =
      "This entry is in globex, and Tavren is signed in to a.example.com for acme. Sign out there "
      "and here, then connect again and sign in as someone in globex.";
  // After a sign-in the entry waited for...
  connect_through_portal(account_, "a.example.com",
                         new_connect_request("e1", " globex ", "h1", "1"));
  portal_->finish_sign_in(identity_for("acme"));
  ASSERT_TRUE(poll_until([&] { return account_.signed_in && !account_.list_task; }));
  EXPECT_EQ(notices_for("e1").back(), mismatch);
  // ...and while signed in; a byte-wise difference is enough, an empty tenant takes any.
  outcomes_.clear();
  connect_through_portal(account_, "a.example.com", new_connect_request("e1", "globex", "h1", "1"));
  connect_through_portal(account_, "a.example.com", new_connect_request("e2", "Acme", "h2", "2"));
  connect_through_portal(account_, "a.example.com",
                         new_connect_request("e3", " acme\t", "h3", "3"));
  ASSERT_TRUE(poll_until([&] { return !opened().empty(); }));
  EXPECT_THAT(notices_for("e1"), ElementsAre(mismatch));
  // One notice means the refusal alone, with no "Asking" before it.
  EXPECT_EQ(notices_for("e2").size(), 1u);
  EXPECT_THAT(opened(), ElementsAre("tavren://connect/h3"));
  EXPECT_THAT(portal_->read(portal_->connects), ElementsAre("h3"));
}

// The address is refused before any sign-in starts, so the notice is already queued and a single
// poll fetches it.
TEST_F(AccountTest, AnUnacceptablePortalAddressIsTheEntrysNotice) {
  connect_through_portal(account_, "http://a.example.com", new_connect_request("e1", "", "h", "D"));
  ASSERT_TRUE(poll_until([] { return true; }));
  EXPECT_THAT(notices_for("e1"),
              ElementsAre("Tavren signs in over HTTPS only. Use an https:// address."));
  EXPECT_FALSE(account_.attempt.has_value());
}

// A connect and a list request can each learn that the portal has ended the sign-in, and both sign
// the account out. They differ in where they say so: the connect in its entry's notice, the list
// in the account's.
TEST_F(AccountTest, APortalThatEndedTheSignInSignsTheAccountOut) {
  sign_in_to(kPortalA);
  portal_->connect_answer = [](std::string_view) -> Result<portal::ConnectTarget> {
    return portal::signed_out_error();
  };
  connect_through_portal(account_, "a.example.com", new_connect_request("e1", "", "h1", "One"));
  ASSERT_TRUE(poll_until([&] { return !account_.connecting; }));
  EXPECT_EQ(notices_for("e1").back(), "Your sign-in had ended. Press Connect again to sign in.");
  EXPECT_FALSE(account_.signed_in.has_value());
  EXPECT_FALSE(account_.keeper.has_value());

  sign_in_to(kPortalA);
  // Workers call this function without a lock of its own being taken here, so it is replaced only
  // once sign_in_to has seen the first list finish.
  portal_->list_answer = []() -> Result<std::vector<portal::Desktop>> {
    return portal::signed_out_error();
  };
  // The same flag keeps an ordinary failure out of the account's notice, but the end of a sign-in
  // is shown all the same.
  request_desktop_list(account_, true, clock_.monotonic_now());
  ASSERT_TRUE(poll_until([&] { return !account_.list_task; }));
  EXPECT_EQ(notice_text(), "Your sign-in has ended. Sign in again.");
  EXPECT_FALSE(account_.signed_in.has_value());
  EXPECT_FALSE(account_.desktops.has_value());
}

// Failures other than an ended sign-in leave the account signed in. A list request made with true
// records its error in list_error, and the desktops already shown stay; made with false, it also
// puts the error in the notice.
TEST_F(AccountTest, OtherFailuresOfListAndConnect) {
  sign_in_to(kPortalA);
  const auto previous = account_.desktops;
  portal_->list_answer = []() -> Result<std::vector<portal::Desktop>> {
    return portal::portal_message_error("The portal answered 503 Service Unavailable.");
  };
  account_.notice.reset();
  request_desktop_list(account_, true, clock_.monotonic_now());
  ASSERT_TRUE(poll_until([&] { return !account_.list_task; }));
  EXPECT_EQ(account_.list_error, "The portal answered 503 Service Unavailable.");
  EXPECT_FALSE(account_.notice.has_value());
  EXPECT_EQ(account_.desktops, previous);
  request_desktop_list(account_, false, clock_.monotonic_now());
  ASSERT_TRUE(poll_until([&] { return !account_.list_task; }));
  EXPECT_EQ(notice_text(), "The portal answered 503 Service Unavailable.");

  // A portal desktop's connect (no saved entry) reports in the account notice.
  portal_->connect_answer = [](std::string_view) -> Result<portal::ConnectTarget> {
    return portal::portal_message_error("The portal answered with nothing to open.");
  };
  // With no saved entry to carry the notice, the failure goes to the account's own.
  start_portal_connect(account_, ConnectRequest{"h9", "Nine", std::nullopt});
  ASSERT_TRUE(poll_until([&] { return !account_.connecting; }));
  EXPECT_EQ(notice_text(), "The portal answered with nothing to open.");
  EXPECT_TRUE(account_.signed_in.has_value());
}

// The keeper's clock jumps ahead by each wait, so its renewals come one after another.
class JumpingTime final : public KeeperTime {
 public:
  std::uint64_t now_unix_ms() override { return now.load(); }
  // Looks for a stop for 1 ms, then moves the clock by the whole wait. With 15 s sleeps, the 30
  // minutes to the first renewal pass in 120 such steps, and the keeper can still be stopped
  // between them.
  bool wait_for_stop(UnboundedQueue<StopKeeper>::Receiver& stop, milliseconds limit) override {
    if (real_keeper_time().wait_for_stop(stop, 1ms)) return true;
    now += static_cast<std::uint64_t>(limit.count());
    return false;
  }
  std::atomic<std::uint64_t> now{kNow};
};

// The first renewal falls due at kNow + 1,800,000 and moves the expiry to kNow + 7,200,000. The
// time of issue is copied unchanged, so the next is due at half of that, kNow + 3,600,000. The
// portal refuses that one, and the account is signed out.
TEST_F(AccountTest, TheKeepersRenewalAndEnd) {
  // Replaced before the sign-in, because the keeper that starts after it uses the clock it finds
  // then.
  account_.keeper_time = std::make_shared<JumpingTime>();
  // The keeper wakes the window from its own thread, just after it sends.
  std::atomic<int> wakes = 0;
  account_.wake = std::make_shared<const std::function<void()>>([&] { ++wakes; });
  // A plain int is enough, since only the keeper's thread counts renewals.
  int renewals = 0;
  portal_->renew_answer = [&](const SignedIn& current) -> Result<SignedIn> {
    if (++renewals > 1) return portal::signed_out_error();
    SignedIn next = current;
    next.access_token = "renewed";
    next.expires_unix_ms = current.expires_unix_ms + 3'600'000;
    return next;
  };
  start_sign_in(account_, kPortalA);
  portal_->finish_sign_in(identity_for());
  ASSERT_TRUE(poll_until(
      [&] { return account_.signed_in && account_.signed_in->access_token == "renewed"; }));
  EXPECT_EQ(account_.signed_in->expires_unix_ms, kNow + 7'200'000);
  ASSERT_TRUE(poll_until([&] { return !account_.signed_in; }));
  EXPECT_EQ(notice_text(), "Your sign-in has ended. Sign in again.");
  EXPECT_TRUE(account_.notice->problem);
  EXPECT_FALSE(account_.desktops.has_value());
  EXPECT_FALSE(account_.keeper.has_value());
  // The account may see the end before the keeper has called the wake, so the count is waited for
  // first. The exact check after it allows one wake for the renewal and one for the end.
  EXPECT_TRUE(poll_until([&] { return wakes.load() >= 2; }));
  EXPECT_EQ(wakes.load(), 2);
}

// Signs out while a connect is held at the portal. The account drops the identity, the connect and
// the keeper at once instead of waiting for the worker, which the fixture's destructor lets go.
TEST_F(AccountTest, SigningOut) {
  sign_in_to(kPortalA);
  portal_->hold_connects = true;
  connect_through_portal(account_, "a.example.com", new_connect_request("e1", "", "h1", "One"));
  sign_out(account_);
  EXPECT_FALSE(account_.signed_in || account_.connecting || account_.keeper);
  EXPECT_EQ(notice_text(),
            "Tavren is signed out of https://a.example.com. Your browser is still signed in "
            "there; sign out on the portal to end that too.");
  EXPECT_FALSE(account_.notice->problem);
  ASSERT_TRUE(poll_until([&] { return portal_->read(portal_->sign_outs).size() == 1; }));
  EXPECT_FALSE(portal_->read(portal_->sign_outs)[0].second);
  sign_out(account_);
  // Signing out with no one signed in only takes the old notice away.
  EXPECT_FALSE(account_.notice.has_value());
}

// Checks both ends of the wait. A sign-out that hangs holds the close for the full 300 ms and no
// longer than the bound; one that is answered lets the close return long before its 60 s are over.
// Real time is measured, as the manual clock would not show a wait.
TEST_F(AccountTest, ClosingWaitsBrieflyForTheSignOut) {
  sign_in_to(kPortalA);
  account_.policy.close_wait = 300ms;
  portal_->hold_sign_outs_until_released();
  auto started = std::chrono::steady_clock::now();
  sign_out_on_close(account_);
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, 300ms);
  // The held sign-out would keep a close that waited for it here for good: only a hang's bound.
  EXPECT_LT(waited, 300ms + 20s);
  EXPECT_FALSE(account_.signed_in.has_value());
  // Has to come before the second half, whose sign-out would otherwise be held as well.
  portal_->release_sign_outs();

  // A wait far longer than any machine's delay, so that a close that waited it out shows.
  sign_in_to(kPortalA);
  account_.policy.close_wait = 60s;
  started = std::chrono::steady_clock::now();
  sign_out_on_close(account_);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_EQ(portal_->read(portal_->sign_outs).back(),
            (std::pair<std::string, bool>(std::string(kPortalA), true)));
}

// Signs in at once and answers lists at once; a sign-in after that waits for its cancel
// flag and then takes a while to end, so that a thread that was let go instead of joined
// would still be listed when its account is gone.
class SlowToStopPortal final : public AccountPortal {
 public:
  Result<SignedIn> sign_in(std::string_view portal, const Pkce&,
                           const CancelFlag& cancel) override {
    // The increment hands each caller its own number, so exactly one sign-in succeeds after the
    // counter is set to zero, even with several workers calling.
    if (sign_ins++ == 0) {
      SignedIn identity = identity_for();
      identity.portal = std::string(portal);
      return identity;
    }
    // The flag tells no one when it is set.
    (void)tavren::testing::wait_until([&] { return cancel->load(); }, 30s);
    std::this_thread::sleep_for(400ms);  // slow to end: the time is the point
    return Error("Signing in was cancelled.");
  }
  Result<std::vector<portal::Desktop>> list_hosts(const SignedIn&) override {
    return std::vector<portal::Desktop>{};
  }
  Result<portal::ConnectTarget> connect(const SignedIn&, std::string_view) override {
    return portal::portal_message_error("not in this test");
  }
  Result<SignedIn> renew(const SignedIn&) override {
    return portal::portal_message_error("not in this test");
  }
  void sign_out(const SignedIn&, bool) override {}

  std::atomic<int> sign_ins{0};
};

// Signed in with its keeper waiting, and two sign-ins running: the current one and the one
// it replaced.
void keep_busy(Account& account, SlowToStopPortal& portal) {
  // Lets the first sign-in of this round succeed again when the same portal is used a second time.
  portal.sign_ins = 0;
  account.keeper_time = std::make_shared<StillTime>();
  start_sign_in(account, kPortalA);
  (void)tavren::testing::wait_until(
      [&] {
        (void)poll_account(account);
        return account.signed_in && !account.list_task;
      },
      30s);
  ASSERT_TRUE(account.keeper.has_value());
  start_sign_in(account, kPortalA);
  start_sign_in(account, kPortalB);
  // One finished sign-in and two running ones make three calls. Waiting for the third shows that
  // both workers are inside the portal before threads are counted.
  ASSERT_TRUE(tavren::testing::wait_until([&] { return portal.sign_ins >= 3; }, 30s));
  ASSERT_EQ(portal.sign_ins, 3);
}

// Compares the number of live threads with the number before the account existed, once after the
// account is replaced by assignment and once after it leaves its scope.
TEST(AccountThreads, AnAccountThatGoesStopsAndJoinsItsKeeperAndWorkers) {
  const std::size_t before = testing::live_threads();
  auto portal = std::make_shared<SlowToStopPortal>();
  {
    Account account = create_account(portal);
    keep_busy(account, *portal);
    // The three are the keeper and the two sign-ins.
    EXPECT_EQ(testing::live_threads(), before + 3);
    EXPECT_THAT(tavren::testing::thread_names(), ::testing::Contains("tavren-keeper"));
    // Replacing the account whole ends the old one's threads, the keeper included.
    account = create_account(portal);
    EXPECT_TRUE(testing::live_threads_become(before));

    // Starts the same load on the replacement account, this time to be closed first and then
    // destroyed.
    keep_busy(account, *portal);
    // Closing waits for the sign-out only; the rest stop when the account goes.
    const auto started = std::chrono::steady_clock::now();
    sign_out_on_close(account);
    // The sign-out is answered at once, so a close that used up its whole wait would have been
    // waiting for the sign-ins too.
    EXPECT_LT(std::chrono::steady_clock::now() - started, account.policy.close_wait);
    EXPECT_FALSE(account.keeper.has_value());
  }
  EXPECT_TRUE(testing::live_threads_become(before));
}

// The wake is stored as a shifted time of the last list request. With lists 30 s apart, a wake in
// 3 s means pretending that the last one was 27 s ago.
TEST(ScheduleWake, BringsTheNextRefreshForwardOnly) {
  Account account = create_account(std::make_shared<HandPortal>());
  const MonotonicInstant now = MonotonicInstant(10min);
  schedule_wake(account, 3s, now);
  EXPECT_EQ(account.last_list_request, now - 27s);
  account.last_list_request = now - 1min;
  schedule_wake(account, 3s, now);
  // A request a minute old is already due, so moving it to 27 s ago would put the refresh off; it
  // is left alone.
  EXPECT_EQ(account.last_list_request, now - 1min);
  account.last_list_request = now;
  schedule_wake(account, 3s, now);
  // Left as it was, the refresh would come in 30 s; the wake brings it forward to 3 s.
  EXPECT_EQ(account.last_list_request, now - 27s);
  // A delay beyond the interval, or a clock too young to go back: now.
  account.last_list_request.reset();
  schedule_wake(account, 45s, now);
  EXPECT_EQ(account.last_list_request, now);
  account.last_list_request.reset();
  schedule_wake(account, 3s, MonotonicInstant(5s));
  // Going back 27 s from an instant of 5 s would land before the clock's start.
  EXPECT_EQ(account.last_list_request, MonotonicInstant(5s));
}

// Times are rounded down to whole minutes, a zero minute part is left out, and hours do not turn
// into days: 90,000,000 ms is "25 h".
TEST(AccountTexts, RemainingTimeAndPortalLabel) {
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {59'999, "less than a minute"}, {60'000, "1 min"},
      {3'599'999, "59 min"},          {3'600'000, "1 h"},
      {3'660'000, "1 h 1 min"},       {90'000'000, "25 h"},
  };
  for (const auto& [left, text] : cases) {
    EXPECT_EQ(remaining_time_text(kNow + left, kNow), text) << left;
  }
  // An end already past must not wrap round in the unsigned subtraction; it reads like the last
  // minute.
  EXPECT_EQ(remaining_time_text(kNow - 5, kNow), "less than a minute");
  EXPECT_EQ(remaining_time_text(std::nullopt, kNow), std::nullopt);
  // A scheme typed twice is removed twice, and the port stays.
  EXPECT_EQ(portal_label("https://https://a.example.com:8443"), "a.example.com:8443");
}

}  // namespace
}  // namespace tavren::desktop::signin
