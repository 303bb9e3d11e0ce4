/*
 * Checks the retry delays, the jitter drawn from the clock, and the driver that uses both. The
 * driver tests script each attempt's outcome and replace sleeping, routing and releasing with
 * functions that write to one journal, so the order of those calls can be compared directly. Time
 * is a manual clock that moves only by a step's duration or a sleep's delay, which makes hour-long
 * sessions instant. A test queues its steps, calls `drive` once, then reads the journal, the
 * recorded statuses and the shared handles.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include <asio/io_context.hpp>

#include "brokerd/broker_refused.hpp"
#include "client/session/retry_schedule.hpp"
#include "client/session/session_driver.hpp"
#include "env/log.hpp"
#include "session/session_errors.hpp"
#include "support/coroutine_runner.hpp"

namespace tavren::client {
namespace {

using namespace std::chrono_literals;
using media::SessionEnd;
using protocol::IpAddress;

// A delay is the jitter times a limit that doubles from 250 ms up to 15 s, cut to whole
// milliseconds. With 0.999999 the first is 249.99975, so 249; the seventh limit would be 16 s and
// is held at 15 s, giving 14999.
TEST(NextRetryDelay, GrowsToItsCapAndHonoursTheLimit) {
  RetrySchedule schedule;
  std::vector<int64_t> delays;
  for (int i = 0; i < 8; ++i)
    delays.push_back(next_retry_delay(schedule, 0.999999)->count());
  EXPECT_THAT(delays, ::testing::ElementsAre(249, 499, 999, 1999, 3999, 7999, 14999, 14999));

  RetrySchedule tenth;
  tenth.attempt = 10;
  EXPECT_EQ(next_retry_delay(tenth, 0.999999), 14999ms);
  EXPECT_EQ(next_retry_delay(tenth, 0.0), 0ms);
  // Each draw counts as a retry, even one that came out as zero: two calls take 10 to 12.
  EXPECT_EQ(tenth.attempt, 12u);
  EXPECT_EQ(next_retry_delay(tenth, 7.0), 15000ms);  // clamped to 1

  RetrySchedule limited;
  limited.limited = true;
  limited.max_attempts = 1;
  EXPECT_TRUE(next_retry_delay(limited, 0.5).has_value());
  // Once the limit is reached there is no delay, and the count stays where it was.
  EXPECT_EQ(next_retry_delay(limited, 0.5), std::nullopt);
  EXPECT_EQ(limited.attempt, 1u);
}

// Takes the nanoseconds modulo a million and divides by a million: 5'123'456'789 leaves 456'789,
// so 0.456789. A time before the epoch must give 0, where a plain remainder of -1'500'000 would
// give a negative factor.
TEST(WallClockJitter, TakesTheMicrosecondsAndNanosecondsOfTheSecond) {
  const auto at = [](int64_t ns) {
    return std::chrono::system_clock::time_point(std::chrono::nanoseconds(ns));
  };
  EXPECT_DOUBLE_EQ(wall_clock_jitter(at(5'123'456'789)), 0.456789);
  EXPECT_DOUBLE_EQ(wall_clock_jitter(at(7'000'000'000)), 0.0);
  EXPECT_DOUBLE_EQ(wall_clock_jitter(at(-1'500'000)), 0.0);
}

// One scripted attempt: how long it takes, whether the broker granted before it ended,
// and its outcome.
struct Step {
  std::chrono::seconds takes{0};
  bool granted = false;
  Result<SessionEnd> outcome = SessionEnd{media::Lost{}};
};

// By default the attempt fails at once and without a grant, so the driver has nothing to release.
Step failing(std::string text = "timed out", bool granted = false,
             std::chrono::seconds takes = 0s) {
  return Step{takes, granted, Error(std::move(text))};
}

SessionLaunch broker_launch() {
  return SessionLaunch{BrokerLaunch{{IpAddress::v4(127, 0, 0, 1), 7000}, "t", "c", "d"}};
}

// A relayed handoff makes the driver look up the local address it would use toward the relay
// endpoint, which the fixture checks on each lookup.
SessionLaunch relayed_ticket() {
  protocol::NativeHandoff handoff;
  handoff.relay_endpoint = "192.0.2.7:443";
  handoff.via_relay = true;
  protocol::SessionGrant grant;
  grant.handoff.value = handoff;
  return SessionLaunch{TicketLaunch{grant}};
}

// Holds the script and everything the driver did with it. Members persist between calls of
// `drive`, so a test that drives twice has to replace the handles and clear the journal itself.
class SessionDriverTest : public ::testing::Test {
 protected:
  // The jitter comes from the last six digits of the wall time, here 999'999. Steps take whole
  // seconds and sleeps whole milliseconds, so advancing the clock leaves those digits alone.
  SessionDriverTest() {
    // Jitter 0.999999: every delay is the largest its retry allows, less a millisecond.
    clock_.set_wall(std::chrono::system_clock::time_point(1'999'999'999ns));
  }

  // Runs one launch to its end on this thread. Both senders must be gone afterwards, or the window
  // could go on sending to a session that no longer exists.
  void drive(SessionLaunch launch) {
    DriverServices services;
    services.clock = &clock_;
    services.attempt = [this](AttemptInputs& inputs) -> asio::awaitable<Result<SessionEnd>> {
      co_return run_step(inputs);
    };
    services.sleep = [this](std::chrono::milliseconds delay) -> asio::awaitable<void> {
      journal_.push_back("sleep " + std::to_string(delay.count()));
      // Copied during the sleep, so `statuses_` has one entry for each wait, in the same order as
      // the sleeps in the journal.
      statuses_.push_back(handles_->status.copy());
      clock_.advance(delay);
      co_return;
    };
    services.local_address_toward = [this](const protocol::SocketAddress& toward) {
      EXPECT_EQ(protocol::to_string(toward), "192.0.2.7:443");
      journal_.push_back("route");
      auto next = local_addresses_.front();
      // The last address stays in the queue and answers all later lookups, so one entry means a
      // network that never changes.
      if (local_addresses_.size() > 1) local_addresses_.pop_front();
      return next;
    };
    services.release = [this](brokerd::BrokerChannel&) -> asio::awaitable<Status> {
      journal_.push_back("release");
      co_return release_result_;
    };
    auto done = tavren::testing::run_coroutine<bool>(io_, [&]() -> asio::awaitable<bool> {
      co_await drive_session(std::move(launch), handles_, DisplaySize{1920, 1080},
                             std::move(services));
      co_return true;
    });
    ASSERT_TRUE(done.has_value());
    EXPECT_FALSE(handles_->input_sender.copy().has_value());
    EXPECT_FALSE(handles_->command_sender.copy().has_value());
  }

  // Plays the next step and checks what each attempt may rely on: a connecting status, an empty
  // broker slot and a fresh input queue.
  Result<SessionEnd> run_step(AttemptInputs& inputs) {
    journal_.push_back("attempt " + std::to_string(inputs.attempt));
    const ConnectionStatus status = handles_->status.copy();
    EXPECT_TRUE(std::holds_alternative<Connecting>(status));
    connecting_.push_back(attempt_failure(status));
    // A channel left from an earlier attempt would make the driver release a session that this
    // attempt was never granted.
    EXPECT_FALSE(inputs.broker_slot.has_value());
    // The window's sends reach this attempt.
    send_input_event(*handles_, protocol::InputEvent{});
    EXPECT_TRUE(inputs.input.try_receive().has_value());
    // An empty script closes the window, so a run that would otherwise keep retrying still ends,
    // with one attempt more than there were steps.
    if (steps_.empty()) return SessionEnd{media::WindowClosed{}};
    Step step = std::move(steps_.front());
    steps_.pop_front();
    clock_.advance(step.takes);
    // A grant is visible to the driver through the filled broker slot. Setting the status to
    // connected is what makes the previous failure's sentence disappear.
    if (step.granted) {
      handles_->status.replace(Connected{});
      inputs.broker_slot.emplace();
    }
    return std::move(step.outcome);
  }

  std::vector<std::string> sleeps() const {
    std::vector<std::string> out;
    for (const auto& entry : journal_)
      if (entry.starts_with("sleep")) out.push_back(entry);
    return out;
  }

  // Returns the reason only when the driver gave up, and checks that the error slot holds exactly
  // the same text, or nothing when it did not.
  std::optional<std::string> gave_up() const {
    const auto status = handles_->status.copy();
    const auto* gave_up = std::get_if<GaveUp>(&status);
    EXPECT_EQ(handles_->error_slot.get(),
              gave_up ? std::optional<std::string>(gave_up->reason) : std::nullopt);
    return gave_up ? std::optional<std::string>(gave_up->reason) : std::nullopt;
  }

  asio::io_context io_;
  platform::ManualClock clock_;
  std::shared_ptr<SessionHandles> handles_ = std::make_shared<SessionHandles>();
  std::deque<Step> steps_;
  std::deque<std::optional<IpAddress>> local_addresses_{IpAddress::v4(10, 0, 0, 1)};
  Status release_result_;
  std::vector<std::string> journal_;
  std::vector<ConnectionStatus> statuses_;
  // The failure each attempt's connecting status carried.
  std::vector<std::optional<std::string>> connecting_;
  log::Capture log_;
};

TEST_F(SessionDriverTest, RetriesWithGrowingDelaysAndCountsEachRetry) {
  for (int i = 0; i < 8; ++i)
    steps_.push_back(failing());
  drive(broker_launch());
  EXPECT_THAT(sleeps(),
              ::testing::ElementsAre("sleep 249", "sleep 499", "sleep 999", "sleep 1999",
                                     "sleep 3999", "sleep 7999", "sleep 14999", "sleep 14999"));
  ASSERT_EQ(statuses_.size(), 8u);
  const auto& third = std::get<Reconnecting>(statuses_[2]);
  EXPECT_EQ(third.attempt, 3u);
  EXPECT_EQ(third.retry_in, Seconds(0.999));
  EXPECT_EQ(third.window, Seconds(300));
  // Elapsed time is taken before the current wait: two earlier delays, 0.748 s, and not yet the
  // third.
  EXPECT_EQ(third.elapsed, Seconds(0.249 + 0.499));
  EXPECT_EQ(journal_[2], "attempt 1");  // the attempt logs the delays drawn so far
  EXPECT_EQ(log_.with_message("media session failed: timed out").size(), 8u);
  EXPECT_EQ(gave_up(), std::nullopt);  // the window closed at last
  EXPECT_EQ(log_.with_message("session ended: window closed locally").size(), 1u);
}

// The window shows why the last attempt failed, while it waits and while it tries again,
// until an attempt connects.
TEST_F(SessionDriverTest, EachStatusAfterAFailureCarriesItsSentenceUntilAnAttemptConnects) {
  steps_ = {failing("broker connect/auth failed: 127.0.0.1:9 refused the connection"),
            failing("timed out"), Step{0s, true, SessionEnd{media::Lost{}}}};
  drive(broker_launch());
  const std::optional<std::string> none;
  const std::string refused = "broker connect/auth failed: 127.0.0.1:9 refused the connection";
  // Three scripted attempts and the closing one. The fourth carries no sentence because the third
  // had connected before it was lost.
  EXPECT_THAT(connecting_, ::testing::ElementsAre(none, refused, "timed out", none));
  ASSERT_EQ(statuses_.size(), 3u);
  EXPECT_EQ(attempt_failure(statuses_[0]), refused);
  EXPECT_EQ(attempt_failure(statuses_[1]), "timed out");
  EXPECT_EQ(attempt_failure(statuses_[2]), none) << "the lost session had connected";
  // The 249 ms delay is shown as 0s, since the text counts whole seconds.
  EXPECT_EQ(format_connection_status(statuses_[0]),
            "reconnecting\u2026 (attempt 1, retrying in 0s, giving up in 5m00s)");
}

TEST_F(SessionDriverTest, ReleasesOnlyAfterAFailureThatFollowedAGrant) {
  steps_ = {failing("media connect failed", /*granted=*/true), failing("session request failed"),
            Step{0s, true, SessionEnd{media::Lost{}}}};
  release_result_ = Error("stream reset");
  drive(broker_launch());
  // The release comes before the sleep, and its own failure changes nothing but a debug line.
  // Attempt 1 had no grant and attempt 2 was lost rather than failed, so neither is released. The
  // loss also restarts the schedule, hence the second `sleep 249` and `attempt 1`.
  EXPECT_THAT(journal_, ::testing::ElementsAre("attempt 0", "release", "sleep 249", "attempt 1",
                                               "sleep 499", "attempt 2", "sleep 249", "attempt 1"));
  const auto debug =
      log_.with_message("could not release the session; it will expire on the grace window");
  ASSERT_EQ(debug.size(), 1u);
  EXPECT_EQ(debug[0].level, log::Level::Debug);
  EXPECT_EQ(debug[0].field("error"), "stream reset");
}

// The failures land at 60, 120.249, 180.748, 241.747 and 303.746 s. The fourth is still inside the
// 300 s window and gets a sleep; the fifth is outside and ends the run with steps still queued.
TEST_F(SessionDriverTest, GivesUpFiveMinutesAfterTheWindowBegan) {
  for (int i = 0; i < 10; ++i)
    steps_.push_back(failing("timed out", false, 60s));
  drive(broker_launch());
  EXPECT_EQ(gave_up(), "couldn't reconnect within 5m00s");
  // 60 s + a quarter second, ..., until the fifth failure lands past 300 s.
  EXPECT_EQ(sleeps().size(), 4u);
  const auto& last = std::get<Reconnecting>(statuses_.back());
  EXPECT_EQ(last.attempt, 4u);
  EXPECT_GT(last.elapsed, Seconds(240));
}

TEST_F(SessionDriverTest, OnlyALostSessionRestartsTheWindow) {
  // Both long steps last an hour and were granted, but only the first ends as lost. The second
  // ends as a failure, so its hour counts against the window and the driver gives up right after
  // releasing it.
  steps_ = {failing(), failing(), Step{3600s, true, SessionEnd{media::Lost{}}}, failing(),
            failing("timed out", true, 3600s)};
  drive(broker_launch());
  // After the hour-long session the counter starts again: the first delay is below 250 ms.
  EXPECT_THAT(sleeps(), ::testing::ElementsAre("sleep 249", "sleep 499", "sleep 249", "sleep 499"));
  EXPECT_EQ(gave_up(), "couldn't reconnect within 5m00s");
  EXPECT_EQ(journal_.back(), "release");
}

TEST_F(SessionDriverTest, EndsOnTheHostsWordAndOnExplainedErrors) {
  struct Case {
    Result<SessionEnd> outcome;
    std::optional<std::string> sentence;
    std::string log_line;
    log::Level level;
  };
  // Carries context above the refusal, so the driver has to find the kind inside the chain and not
  // just at the top.
  const Error refused = brokerd::broker_refused({protocol::BrokerErrorCode::AuthFailed, "bad key"},
                                                protocol::BrokerPhase::Authenticate)
                            .context("broker connect/auth failed");
  const std::string refusal_sentence =
      "the broker refused this credential (bad key). Retrying cannot change that.";
  const std::string changed(session::kSessionFailureText);
  std::vector<Case> cases;
  cases.push_back({SessionEnd{media::WindowClosed{}}, std::nullopt,
                   "session ended: window closed locally", log::Level::Info});
  cases.push_back({SessionEnd{media::HostEnded{}}, "the host ended the session",
                   "session ended: the host ended the session", log::Level::Info});
  cases.push_back({SessionEnd{media::HostError{"disk full"}}, "disk full",
                   "session ended: host reported an error: disk full", log::Level::Warn});
  cases.push_back(
      {refused, refusal_sentence, "session ended: " + refusal_sentence, log::Level::Error});
  cases.push_back({session::session_failure(session::SessionFailureKind::RelayRefused)
                       .context("media session ended"),
                   changed, "session ended: " + changed, log::Level::Error});
  for (auto& c : cases) {
    // A finished run leaves its final status and error sentence in the handles, which would leak
    // into the next case.
    handles_ = std::make_shared<SessionHandles>();
    journal_.clear();
    log_.clear();
    // Each outcome follows a grant, which shows that these endings are final even for a session
    // that had connected.
    steps_ = {Step{0s, true, c.outcome}};
    drive(broker_launch());
    EXPECT_EQ(gave_up(), c.sentence) << c.log_line;
    EXPECT_TRUE(sleeps().empty()) << c.log_line;
    const auto lines = log_.with_message(c.log_line);
    ASSERT_EQ(lines.size(), 1u) << c.log_line;
    EXPECT_EQ(lines[0].level, c.level);
    EXPECT_EQ(lines[0].target, "vesk_client");
  }
  // The explained refusal carries the whole chain.
  EXPECT_EQ(log_.with_message("session ended: " + changed)[0].field("error"), std::nullopt);
}

TEST_F(SessionDriverTest, ExplainedFailureAfterAGrantIsReleasedFirst) {
  steps_ = {Step{0s, true,
                 brokerd::broker_refused({protocol::BrokerErrorCode::CodecUnavailable, "none"},
                                         protocol::BrokerPhase::Session)}};
  drive(broker_launch());
  // No sleep follows: the explanation ends the run, but the granted session is still given back
  // first.
  EXPECT_THAT(journal_, ::testing::ElementsAre("attempt 0", "release"));
  const auto lines = log_.with_message(
      "session ended: this computer and the host have no video codec in common (none). "
      "Retrying cannot change that.");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].field("error"), "session refused (CodecUnavailable): none");
}

TEST_F(SessionDriverTest, ARelayedTicketEndsWhenTheLocalAddressChanges) {
  steps_ = {failing(), failing(), failing()};
  // One address is read before the first attempt and one after each sleep. The third differs from
  // the first, so the driver stops before attempt 2 and the third step is never played.
  local_addresses_ = {IpAddress::v4(10, 0, 0, 1), IpAddress::v4(10, 0, 0, 1),
                      IpAddress::v4(10, 0, 0, 2)};
  drive(relayed_ticket());
  EXPECT_THAT(journal_, ::testing::ElementsAre("route", "attempt 0", "sleep 249", "route",
                                               "attempt 1", "sleep 499", "route"));
  EXPECT_EQ(gave_up(), std::string(session::kSessionFailureText));
  const auto lines =
      log_.with_message("session ended: " + std::string(session::kSessionFailureText));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].field("from"), "10.0.0.1");
  EXPECT_EQ(lines[0].field("to"), "10.0.0.2");
}

TEST_F(SessionDriverTest, AnUnknownLocalAddressNeverStopsTheDriver) {
  steps_ = {failing(), failing()};
  local_addresses_ = {IpAddress::v4(10, 0, 0, 1), std::nullopt, IpAddress::v4(10, 0, 0, 9)};
  drive(relayed_ticket());
  EXPECT_EQ(gave_up(), std::string(session::kSessionFailureText));
  EXPECT_EQ(sleeps().size(), 2u);

  // A broker launch never looks.
  journal_.clear();
  // The first run left its give-up status and error in the old handles.
  handles_ = std::make_shared<SessionHandles>();
  steps_ = {failing(), failing()};
  drive(broker_launch());
  EXPECT_EQ(std::count(journal_.begin(), journal_.end(), "route"), 0);
}

}  // namespace
}  // namespace tavren::client
