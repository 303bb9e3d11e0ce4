/*
 * Runs the loop that keeps a sign-in renewed against a scripted portal and a clock that jumps
 * forward by each wait, so hours of schedule pass without sleeping. The two pure functions for the
 * due time and the retry time are checked first by table, then the loop that follows the same
 * timings. The loop reports through a message queue, a wake callback and the log, and the fixture
 * collects all three. The last test alone uses real time and a second thread, to show that a real
 * wait can be broken off.
 */
#include "desktop/signin/keeper.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <limits>

#include "env/log.hpp"
#include "support/event_count.hpp"
#include "support/result_matchers.hpp"

namespace tavren::desktop::signin {
namespace {

using namespace std::chrono_literals;
using portal::SignedIn;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Le;

// Times are Unix milliseconds. Starting from a round figure keeps the expected values readable as
// offsets, while kMax probes sums that would wrap.
constexpr std::uint64_t kT = 1'700'000'000'000;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kSecond = 1000;

// Without `ends` the portal sets no final time, so the sign-in counts as renewable.
SignedIn identity(std::uint64_t obtained, std::uint64_t expires,
                  std::optional<std::uint64_t> ends = std::nullopt) {
  return SignedIn{
      "https://portal.example.com:8443", "token", "acme", "ada", obtained, expires, ends};
}

TEST(RenewalDue, HalfTheLifeButNotBeforeTheMinimumAge) {
  using Kind = RenewalDue::Kind;
  struct Case {
    SignedIn signed_in;
    RenewalDue due;
  };
  // With a 40 s life, half would be 20 s, so the 30 s minimum decides; with 10 s the due time even
  // falls after the expiry. An expiry before the start must not wrap to a huge life, and a sum
  // past kMax stops at kMax. An end up to and including the expiry gives EndAt, while one
  // millisecond later still gives RenewAt.
  const Case cases[] = {
      {identity(kT, kT + 3'600'000), {kT + 1'800'000, Kind::RenewAt}},
      {identity(kT, kT + 40 * kSecond), {kT + 30 * kSecond, Kind::RenewAt}},
      {identity(kT, kT + 10 * kSecond), {kT + 30 * kSecond, Kind::RenewAt}},
      {identity(kT, kT - 5), {kT + 30 * kSecond, Kind::RenewAt}},
      {identity(kMax - 10, kMax), {kMax, Kind::RenewAt}},
      // The portal will not extend it: the end comes at the expiry.
      {identity(kT, kT + 3'600'000, kT + 3'600'000), {kT + 3'600'000, Kind::EndAt}},
      {identity(kT, kT + 3'600'000, kT + 60'000), {kT + 3'600'000, Kind::EndAt}},
      {identity(kT, kT + 3'600'000, kT + 3'600'001), {kT + 1'800'000, Kind::RenewAt}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(renewal_due(c.signed_in, KeeperPolicy{}), c.due)
        << c.signed_in.obtained_unix_ms << " " << c.signed_in.expires_unix_ms;
  }
}

TEST(RetryAt, DoublingFromFifteenSecondsUpToTwoMinutesAndNeverPastTheExpiry) {
  struct Case {
    std::uint64_t now;
    unsigned failures;
    std::uint64_t expires;
    std::uint64_t at;
  };
  // Zero failures wait as long as one. From the fourth on the wait stays at 120 s, and 1000
  // failures must not overflow the doubling. With 20 s left, the third failure's 60 s is cut to 20
  // s.
  const Case cases[] = {
      {kT, 0, kMax, kT + 15 * kSecond},
      {kT, 1, kMax, kT + 15 * kSecond},
      {kT, 2, kMax, kT + 30 * kSecond},
      {kT, 3, kMax, kT + 60 * kSecond},
      {kT, 4, kMax, kT + 120 * kSecond},
      {kT, 5, kMax, kT + 120 * kSecond},
      {kT, 1000, kMax, kT + 120 * kSecond},
      {kT, 3, kT + 20 * kSecond, kT + 20 * kSecond},
      {kMax - 5, 4, kMax, kMax},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(retry_at(c.now, c.failures, c.expires, KeeperPolicy{}), c.at) << c.failures;
  }
}

// Time moves only when the keeper waits, so a whole schedule runs at once.
class SteppedTime final : public KeeperTime {
 public:
  std::uint64_t now_unix_ms() override { return now; }
  bool wait_for_stop(UnboundedQueue<StopKeeper>::Receiver& stop, milliseconds limit) override {
    // A closed queue counts as a stop just like a message, so whoever runs the keeper must hold
    // the sender for as long as it should go on.
    if (stop.try_receive() || stop.closed()) return true;
    waits.push_back(limit);
    // The whole limit passes at once, which makes the request times in the tests exact.
    now += static_cast<std::uint64_t>(limit.count());
    return false;
  }
  std::uint64_t now = kT;
  std::vector<milliseconds> waits;
};

// Answers each renewal with the next scripted step and notes when it was asked.
class ScriptedRenewals final : public portal::PortalApi {
 public:
  using Step = std::function<Result<SignedIn>(const SignedIn&)>;
  explicit ScriptedRenewals(SteppedTime& time) : time_(time) {}

  Result<std::vector<portal::Desktop>> list_hosts(const SignedIn&) override {
    return Error("unused");
  }
  Result<portal::ConnectTarget> connect(const SignedIn&, std::string_view) override {
    return Error("unused");
  }
  void sign_out(const SignedIn&, bool) override {}
  Result<SignedIn> renew(const SignedIn& current) override {
    // Noted before the script is looked at, so a request beyond the scripted ones shows up in the
    // list too.
    asked_at.push_back(time_.now);
    // A script that has run dry answers as signed out, which ends the keeper instead of leaving it
    // to retry.
    if (steps.empty()) return portal::signed_out_error();
    Step step = std::move(steps.front());
    steps.pop_front();
    return step(current);
  }

  Step fail(std::string why) {
    return [why](const SignedIn&) -> Result<SignedIn> { return portal::portal_message_error(why); };
  }
  Step renew_for(std::uint64_t life) {
    // Captures `this` because the times are taken when the step runs, not when it is scripted: a
    // renewal asked for at 2145 s is obtained at 2145 s.
    return [this, life](const SignedIn& current) -> Result<SignedIn> {
      SignedIn next = current;
      next.access_token = "renewed";
      next.obtained_unix_ms = time_.now;
      next.expires_unix_ms = time_.now + life;
      return next;
    };
  }
  Step signed_out() {
    return [](const SignedIn&) -> Result<SignedIn> { return portal::signed_out_error(); };
  }

  std::deque<Step> steps;
  std::vector<std::uint64_t> asked_at;

 private:
  SteppedTime& time_;
};

class KeeperTest : public ::testing::Test {
 protected:
  // Runs the keeper to its end on this thread; gives what it sent.
  std::vector<KeeperMessage> run(SignedIn signed_in) {
    // The stop sender stays alive until this function returns. Were it dropped here, the first
    // wait would see a closed queue and the keeper would end before asking for anything.
    auto [stop_sender, stop_receiver] = UnboundedQueue<StopKeeper>::make();
    auto [sender, receiver] = UnboundedQueue<KeeperMessage>::make();
    keep_sign_in_renewed(portal_, std::move(signed_in), KeeperPolicy{}, std::move(stop_receiver),
                         std::move(sender), wake_, time_);
    std::vector<KeeperMessage> sent;
    // The keeper has already returned, so everything it sent is queued and an empty queue means
    // the end.
    while (auto got = receiver.try_receive())
      sent.push_back(std::move(*got));
    return sent;
  }
  // Whole seconds since the start; the division drops any fraction. `at` must not lie before kT,
  // or the unsigned difference wraps.
  std::uint64_t elapsed(std::uint64_t at) const { return (at - kT) / kSecond; }

  // Declared before the portal, which is built with a reference to it.
  SteppedTime time_;
  std::shared_ptr<ScriptedRenewals> portal_ = std::make_shared<ScriptedRenewals>(time_);
  int wakes_ = 0;
  WakeCallable wake_ = std::make_shared<const std::function<void()>>([this] { ++wakes_; });
  log::Capture capture_;
};

TEST_F(KeeperTest, RetriesWithGrowingWaitsAndStartsOverAfterARenewal) {
  auto& steps = portal_->steps;
  // Eight steps in all, one for each request expected below; the signed-out answer comes last
  // because it ends the run.
  for (int i = 1; i <= 5; ++i)
    steps.push_back(portal_->fail("The portal answered 503 Service Unavailable."));
  steps.push_back(portal_->renew_for(3'600'000));
  steps.push_back(portal_->fail("down again"));
  steps.push_back(portal_->signed_out());

  const auto sent = run(identity(kT, kT + 3'600'000));
  std::vector<std::uint64_t> seconds;
  for (std::uint64_t at : portal_->asked_at)
    seconds.push_back(elapsed(at));
  // 1800 s in, then 15, 30, 60, 120 and 120 s after each failure; after the renewal at
  // 2145 s, half its hour; the next failure waits 15 s again.
  EXPECT_THAT(seconds, ElementsAre(1800, 1815, 1845, 1905, 2025, 2145, 3945, 3960));
  // The first request comes after 1800 s, yet no single wait is longer than 15 s, so a long wait
  // is made up of many short ones.
  EXPECT_THAT(time_.waits, Each(Le(15s)));

  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].kind, KeeperMessage::Kind::Renewed);
  EXPECT_EQ(sent[0].identity.access_token, "renewed");
  EXPECT_EQ(sent[0].identity.obtained_unix_ms, kT + 2145 * kSecond);
  EXPECT_EQ(sent[1].kind, KeeperMessage::Kind::Ended);
  EXPECT_EQ(sent[1].sentence, "Your sign-in has ended. Sign in again.");
  EXPECT_EQ(wakes_, 2);

  const auto retries = capture_.with_message("sign-in: could not renew it; trying again");
  // Five failures before the renewal and one after it. The signed-out answer is no retry and is
  // logged apart, and the renewal sets the count back, so the sixth entry says 1.
  ASSERT_EQ(retries.size(), 6u);
  EXPECT_EQ(retries[4].field("failures"), "5");
  EXPECT_EQ(retries[5].field("failures"), "1");
  EXPECT_EQ(retries[0].field("why"), "The portal answered 503 Service Unavailable.");
  EXPECT_EQ(retries[0].field("portal"), "https://portal.example.com:8443");
  EXPECT_EQ(capture_.with_message("sign-in: renewed").size(), 1u);
  EXPECT_EQ(capture_.with_message("sign-in: the portal will not renew it; signed out").size(), 1u);
}

TEST_F(KeeperTest, ARetryFallsAtTheExpiryAndTheLastFailureEndsIt) {
  for (int i = 0; i < 4; ++i)
    portal_->steps.push_back(portal_->fail(i < 3 ? "early" : "Could not reach the portal."));
  const auto sent = run(identity(kT, kT + 100 * kSecond));
  std::vector<std::uint64_t> seconds;
  for (std::uint64_t at : portal_->asked_at)
    seconds.push_back(elapsed(at));
  // Half of 100 s is 50, then 15 s and 30 s waits lead to 65 and 95. The next 60 s would end at
  // 155, so it is cut to the expiry at 100, and a failure there is final.
  EXPECT_THAT(seconds, ElementsAre(50, 65, 95, 100));
  ASSERT_EQ(sent.size(), 1u);
  // The sentence quotes the last failure, not the earlier ones, and names the portal without its
  // scheme.
  EXPECT_EQ(sent[0].sentence,
            "Tavren could not renew its sign-in to portal.example.com:8443, and it has run out. "
            "Sign in again. (Could not reach the portal.)");
  const auto ran_out = capture_.with_message("sign-in: ran out before it could be renewed");
  ASSERT_EQ(ran_out.size(), 1u);
  EXPECT_EQ(ran_out[0].field("failures"), "4");
  EXPECT_EQ(ran_out[0].level, log::Level::Warn);
}

TEST_F(KeeperTest, ASignInThePortalWillNotExtendEndsAtItsExpiry) {
  // The end equals the expiry, so the keeper sleeps through the half-life at 300 s without a
  // request and ends at 600 s.
  const auto sent = run(identity(kT, kT + 600 * kSecond, kT + 600 * kSecond));
  EXPECT_TRUE(portal_->asked_at.empty());
  EXPECT_EQ(time_.now, kT + 600 * kSecond);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, KeeperMessage::Kind::Ended);
  EXPECT_EQ(sent[0].sentence,
            "Your sign-in to portal.example.com:8443 has reached the time the portal allows. "
            "Sign in again to go on.");
  EXPECT_EQ(wakes_, 1);
  EXPECT_EQ(
      capture_.with_message("sign-in: reached the end the portal sets for a sign-in; signed out")
          .size(),
      1u);
}

TEST_F(KeeperTest, ARenewalThatArrivesAfterSignOutIsDiscarded) {
  auto [stop_sender, stop_receiver] = UnboundedQueue<StopKeeper>::make();
  auto [sender, receiver] = UnboundedQueue<KeeperMessage>::make();
  // Held in optionals so that the scripted step can destroy both queue ends in the middle of a
  // request.
  auto stop = std::make_optional(std::move(stop_sender));
  auto messages = std::make_optional(std::move(receiver));
  auto renewed = portal_->renew_for(3'600'000);
  portal_->steps.push_back([&](const SignedIn& current) {
    stop.reset();  // the account signs out while the request is under way
    messages.reset();
    return renewed(current);
  });
  // Runs on this thread, so the step's references to locals stay valid. The renewal itself
  // succeeds, and zero wakes show that the keeper did not announce it.
  keep_sign_in_renewed(portal_, identity(kT, kT + 3'600'000), KeeperPolicy{},
                       std::move(stop_receiver), std::move(sender), wake_, time_);
  EXPECT_EQ(portal_->asked_at.size(), 1u);
  EXPECT_EQ(wakes_, 0);
}

// The real clock and wait, telling the test when the keeper starts waiting.
class WatchedRealTime final : public KeeperTime {
 public:
  std::uint64_t now_unix_ms() override { return real_keeper_time().now_unix_ms(); }
  bool wait_for_stop(UnboundedQueue<StopKeeper>::Receiver& stop, milliseconds limit) override {
    // Counted before the real wait begins, so the test learns that the keeper has got past its
    // start.
    waiting.add();
    return real_keeper_time().wait_for_stop(stop, limit);
  }
  tavren::testing::EventCount waiting;
};

TEST(KeeperStop, DroppingTheStopSenderEndsARealWaitAtOnce) {
  auto [stop_sender, stop_receiver] = UnboundedQueue<StopKeeper>::make();
  auto [sender, receiver] = UnboundedQueue<KeeperMessage>::make();
  SteppedTime unused;
  auto portal = std::make_shared<ScriptedRenewals>(unused);
  WatchedRealTime time;
  const std::uint64_t now = time.now_unix_ms();
  // The queue ends are moved in so that the keeper's thread owns them, and the lambda is mutable
  // so that it can move them on.
  auto keeper = std::async(std::launch::async, [&, stop = std::move(stop_receiver),
                                                messages = std::move(sender)]() mutable {
    keep_sign_in_renewed(portal, identity(now, now + 3'600'000), KeeperPolicy{}, std::move(stop),
                         std::move(messages), nullptr, time);
  });
  ASSERT_TRUE(time.waiting.wait_for(1, 5s));
  EXPECT_EQ(keeper.wait_for(0ms), std::future_status::timeout);
  { auto dropped = std::move(stop_sender); }
  // The renewal is half an hour away, so only the dropped sender can end the keeper within this
  // second.
  EXPECT_EQ(keeper.wait_for(1s), std::future_status::ready);
  EXPECT_TRUE(portal->asked_at.empty());
  // Being stopped is silent: the keeper sends no Ended message for it.
  EXPECT_FALSE(receiver.try_receive().has_value());
}

}  // namespace
}  // namespace tavren::desktop::signin
