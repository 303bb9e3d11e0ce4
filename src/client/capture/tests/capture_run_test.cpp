#include <chrono>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "client/capture/capture_pointer.hpp"
#include "client/capture/capture_run.hpp"
#include "peers/fake_broker.hpp"
#include "protocol/control/establishment_errors.hpp"
#include "support/coroutine_runner.hpp"
#include "support/deadline.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"

namespace tavren::client {
namespace {

using namespace std::chrono_literals;
using media::CaptureSessionInputs;
using media::CaptureSummary;
using tavren::testing::BrokerAnswer;
using tavren::testing::FakeBroker;
using tavren::testing::FakeBrokerOptions;
using tavren::testing::HasDetail;
using tavren::testing::HasError;
using tavren::testing::IsOk;
using ::testing::Each;
using ::testing::ElementsAre;

TEST(ParsePointAt, AcceptsAMonitorIdAndNothingElse) {
  const std::vector<std::pair<std::optional<std::string_view>, std::optional<uint16_t>>> cases{
      {" 1 ", 1},
      {"+1", 1},
      {"65535", 65535},
      {"0", 0},
      {"-1", std::nullopt},
      {"65536", std::nullopt},
      {"a", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"1x", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [text, id] : cases)
    EXPECT_EQ(parse_point_at(text), id) << text.value_or("-");
}

asio::awaitable<void> pause(std::chrono::milliseconds length) {
  asio::steady_timer timer(co_await asio::this_coro::executor, length);
  (void)co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
}

// Runs until the capture closes the input queue, as a media session does.
asio::awaitable<void> until_input_closed(CaptureSessionInputs& inputs) {
  while (inputs.recipe.input && !inputs.recipe.input->closed())
    co_await pause(5ms);
}

std::string body_of(const std::vector<uint8_t>& frame) {
  return std::string(frame.begin() + 4, frame.end());
}

class CaptureRunTest : public ::testing::Test {
 protected:
  CaptureRunTest() {
    env_.set("TAVREN_TLS_ROOTS", FakeBroker::trusted_root().string());
    env_.unset("TAVREN_CAPTURE_POINT_AT");
  }

  // Runs the capture against `broker` with `session` standing in for the media session.
  Status capture(const FakeBroker& broker, CaptureSessionRunner session) {
    CaptureServices services;
    services.session = std::move(session);
    services.print = [this](std::string_view line) { lines_.emplace_back(line); };
    services.read_setting = [this](std::string_view name) -> std::optional<std::string> {
      if (name == "TAVREN_CAPTURE_POINT_AT") return point_at_;
      return std::nullopt;
    };
    services.times = times_;
    CaptureRequest request{{broker.address(), "acme", "secret", "dev-desktop"}, "/out/shot.png"};
    auto status = tavren::testing::run_coroutine<Status>(io_, [&]() -> asio::awaitable<Status> {
      co_return co_await capture_run(request, services);
    });
    return status ? *status : Status(Error("the capture did not end"));
  }

  bool said_bye(const FakeBroker& broker) {
    const auto requests = broker.requests();
    return !requests.empty() && body_of(requests.back()).find("Bye") != std::string::npos;
  }

  asio::io_context io_;
  tavren::testing::ScopedEnv env_;
  std::vector<std::string> lines_;
  std::optional<std::string> point_at_;
  CaptureTimes times_{300ms, 150ms, 1000ms};
};

TEST_F(CaptureRunTest, ReportsEverySavedScreenInIdOrderAndReleases) {
  FakeBroker broker(FakeBroker::granting());
  const Status status =
      capture(broker, [](CaptureSessionInputs& inputs) -> asio::awaitable<Result<CaptureSummary>> {
        EXPECT_EQ(inputs.target.out_path, "/out/shot.png");
        EXPECT_EQ(inputs.grant.session.value, "session-1");
        // Closing the input queue is how the capture ends the session.
        EXPECT_TRUE(inputs.recipe.input.has_value());
        EXPECT_EQ(inputs.recipe.options.max_monitors, 1);
        EXPECT_TRUE(inputs.recipe.options.full_resolution);
        EXPECT_NE(inputs.recipe.audio.decoder, nullptr);
        EXPECT_NE(inputs.recipe.frame_sink, nullptr);
        inputs.target.results->record_saved(1, "/out/shot.m1.png");
        co_await pause(50ms);  // within the linger: still counted
        inputs.target.results->record_saved(0, "/out/shot.png");
        co_await until_input_closed(inputs);
        co_return CaptureSummary{};
      });
  EXPECT_THAT(status, IsOk());
  EXPECT_THAT(lines_, ElementsAre("media direct for session session-1", "frames captured; closing",
                                  "saved monitor 0 to /out/shot.png",
                                  "saved monitor 1 to /out/shot.m1.png", "captured 2 monitor(s)"));
  ASSERT_TRUE(broker.wait_for_requests(3));
  EXPECT_TRUE(said_bye(broker));
}

TEST_F(CaptureRunTest, AScreenLaterThanTheLingerIsLeftOut) {
  FakeBroker broker(FakeBroker::granting());
  const Status status =
      capture(broker, [](CaptureSessionInputs& inputs) -> asio::awaitable<Result<CaptureSummary>> {
        inputs.target.results->record_saved(0, "/out/shot.png");
        // The input closes when the linger is over, however late its timer fires.
        co_await until_input_closed(inputs);
        inputs.target.results->record_saved(1, "/out/shot.m1.png");
        co_return CaptureSummary{};
      });
  EXPECT_THAT(status, IsOk());
  EXPECT_THAT(lines_, ElementsAre("media direct for session session-1", "frames captured; closing",
                                  "saved monitor 0 to /out/shot.png", "captured 1 monitor(s)"));
}

TEST_F(CaptureRunTest, AScreenThatCouldNotBeSavedFailsTheRunAfterTheOthersAreReported) {
  FakeBroker broker(FakeBroker::granting());
  const Status status =
      capture(broker, [](CaptureSessionInputs& inputs) -> asio::awaitable<Result<CaptureSummary>> {
        inputs.target.results->record_saved(0, "/out/shot.png");
        inputs.target.results->record_save_failure("png save failed: disk full");
        co_await until_input_closed(inputs);
        co_return CaptureSummary{};
      });
  EXPECT_THAT(status, HasError("png save failed: disk full"));
  EXPECT_THAT(lines_, ElementsAre("media direct for session session-1", "frames captured; closing",
                                  "saved monitor 0 to /out/shot.png", "captured 1 monitor(s)"));
}

TEST_F(CaptureRunTest, EndingsWithoutAPicture) {
  struct Case {
    const char* name;
    CaptureSessionRunner session;
    std::string line;
    std::string error;
  };
  const std::string no_frame = "connected but captured no frame \u2014 did the host stream?";
  std::vector<Case> cases;
  cases.push_back({"silent host",
                   [](CaptureSessionInputs& inputs) -> asio::awaitable<Result<CaptureSummary>> {
                     co_await until_input_closed(inputs);
                     co_return CaptureSummary{};
                   },
                   "media client window elapsed without a frame", no_frame});
  cases.push_back({"failed session",
                   [](CaptureSessionInputs&) -> asio::awaitable<Result<CaptureSummary>> {
                     co_return Error("stream reset").context("media session ended");
                   },
                   "media client error: media session ended: stream reset", no_frame});
  // The window's network thread gives the same sentence for what escapes a session.
  cases.push_back({"escaped exception",
                   [](CaptureSessionInputs&) -> asio::awaitable<Result<CaptureSummary>> {
                     throw std::runtime_error("the host's frame broke");
                     co_return CaptureSummary{};
                   },
                   "media client error: the session stopped on an unexpected error: the host's "
                   "frame broke",
                   no_frame});
  cases.push_back({"host ended",
                   [](CaptureSessionInputs&) -> asio::awaitable<Result<CaptureSummary>> {
                     co_return CaptureSummary{7};
                   },
                   "media client ended: packets_ok=7", no_frame});
  cases.push_back({"zero copy",
                   [](CaptureSessionInputs& inputs) -> asio::awaitable<Result<CaptureSummary>> {
                     EXPECT_TRUE(inputs.target.results->claim_zero_copy_warning());
                     inputs.target.results->notification().notify();
                     co_await until_input_closed(inputs);
                     co_return CaptureSummary{};
                   },
                   "frames captured; closing",
                   "the zero-copy path has no CPU pixels to save; re-run with TAVREN_ZEROCOPY=0"});
  cases.push_back({"unsaved picture",
                   [](CaptureSessionInputs& inputs) -> asio::awaitable<Result<CaptureSummary>> {
                     inputs.target.results->record_save_failure("png save failed: disk full");
                     co_await until_input_closed(inputs);
                     co_return CaptureSummary{};
                   },
                   "frames captured; closing", "png save failed: disk full"});
  for (auto& c : cases) {
    lines_.clear();
    FakeBroker broker(FakeBroker::granting());
    const Status status = capture(broker, c.session);
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.error().full(), c.error) << c.name;
    EXPECT_THAT(lines_, ElementsAre("media direct for session session-1", c.line)) << c.name;
    ASSERT_TRUE(broker.wait_for_requests(3)) << c.name;
    EXPECT_TRUE(said_bye(broker)) << c.name;
  }
}

TEST_F(CaptureRunTest, ASessionStuckConnectingIsLeftBehindAfterItsWindDown) {
  times_.wind_down = 200ms;
  FakeBroker broker(FakeBroker::granting());
  const auto started = std::chrono::steady_clock::now();
  const Status status =
      capture(broker, [](CaptureSessionInputs&) -> asio::awaitable<Result<CaptureSummary>> {
        co_await pause(60s);  // deaf to its input queue, like a handshake in progress
        co_return CaptureSummary{};
      });
  // Half the stuck session's pause: a guard against waiting for it, however slow the machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_THAT(status, HasError("connected but captured no frame"));
  EXPECT_THAT(lines_, ElementsAre("media direct for session session-1",
                                  "media client window elapsed without a frame"));
  ASSERT_TRUE(broker.wait_for_requests(3));
  EXPECT_TRUE(said_bye(broker));
}

CaptureSessionRunner never_called() {
  return [](CaptureSessionInputs&) -> asio::awaitable<Result<CaptureSummary>> {
    ADD_FAILURE() << "no session was granted";
    co_return CaptureSummary{};
  };
}

TEST_F(CaptureRunTest, BrokerFailuresEndTheRunBeforeAnyOutput) {
  FakeBrokerOptions refusing;
  refusing.answers = {
      BrokerAnswer::reply(tavren::testing::error_reply("AuthFailed", "unknown key"))};
  {
    FakeBroker broker(refusing);
    const Status status = capture(broker, never_called());
    EXPECT_THAT(status, HasError("broker connect/auth failed: authentication failed: unknown key"));
    EXPECT_THAT(status, HasDetail<protocol::BrokerRefused>());
  }
  FakeBrokerOptions foreign = FakeBroker::granting();
  foreign.foreign_certificate = true;
  {
    FakeBroker broker(foreign);
    const Status status = capture(broker, never_called());
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(status.error().message().starts_with("broker connect/auth failed: "));
    EXPECT_THAT(status, HasError("This computer does not trust the authority"));
  }
  FakeBrokerOptions no_desktop;
  no_desktop.answers = {
      BrokerAnswer::reply(tavren::testing::authenticated_reply("client-7", "acme")),
      BrokerAnswer::reply(tavren::testing::error_reply("UnknownDesktop", "no such desktop"))};
  {
    FakeBroker broker(no_desktop);
    const Status status = capture(broker, never_called());
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().full(),
              "session request failed: session refused (UnknownDesktop): no such desktop");
    EXPECT_EQ(status.error().message(), "session request failed");
    EXPECT_THAT(status, HasDetail<protocol::BrokerRefused>());
    EXPECT_EQ(broker.requests().size(), 2u);  // no Bye for a session never granted
  }
  EXPECT_TRUE(lines_.empty());
}

// The first move comes after `begun` but may come well before the session's body runs on a
// loaded machine, so the count is bounded by the periods since `begun`.
asio::awaitable<Result<CaptureSummary>> expect_pointer_moves(
    CaptureSessionInputs& inputs, std::chrono::steady_clock::time_point begun) {
  if (!inputs.recipe.input) {
    ADD_FAILURE() << "no input queue";
    co_return CaptureSummary{};
  }
  // The first move at once, the second a period later, however late a loaded machine runs
  // them; the deadline only guards against a hang.
  std::vector<protocol::InputEvent> moves;
  const tavren::testing::Deadline hang_guard(30s);
  while (moves.size() < 2 && !hang_guard.passed()) {
    while (auto event = inputs.recipe.input->try_receive())
      moves.push_back(*event);
    if (moves.size() < 2) co_await pause(5ms);
  }
  const auto elapsed = std::chrono::steady_clock::now() - begun;
  const protocol::InputEvent expected{protocol::InputEvent::PointerMove{30000, 30000, 1}};
  EXPECT_THAT(moves, Each(expected));
  EXPECT_GE(moves.size(), 2u);
  EXPECT_LE(moves.size(), static_cast<size_t>(elapsed / kPointerPeriod) + 1)
      << "one move a period, no more";
  co_return CaptureSummary{};
}

TEST_F(CaptureRunTest, PointAtKeepsThePointerOnTheChosenMonitor) {
  point_at_ = " +1 ";
  times_.limit = 3000ms;
  FakeBroker broker(FakeBroker::granting());
  const auto begun = std::chrono::steady_clock::now();
  const Status status = capture(broker, [begun](CaptureSessionInputs& inputs) {
    return expect_pointer_moves(inputs, begun);
  });
  EXPECT_THAT(status, HasError("connected but captured no frame"));
}

}  // namespace
}  // namespace tavren::client
