// The runner with a stand-in for the window: a loop on the calling thread that starts the
// network side as the window's first resume does and ends when the test has seen enough.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "client/panic_report.hpp"
#include "client/session/session_runner.hpp"
#include "env/log.hpp"
#include "peers/fake_broker.hpp"
#include "peers/fake_media_host.hpp"
#include "peers/pattern_host_script.hpp"
#include "support/scoped_env.hpp"
#include "support/wait_until.hpp"

namespace tavren::client {
namespace {

using namespace std::chrono_literals;
using tavren::testing::FakeBroker;
using tavren::testing::FakeMediaHost;
using tavren::testing::wait_until;

constexpr DisplaySize kDisplay{1920, 1080};

// The broker's grant as JSON, with only the host's address and certificate pin filled in. Doubled
// braces are fmt's escape for a literal one, so a new field must keep them doubled.
std::string grant_to(const FakeMediaHost& host) {
  return fmt::format(
      R"({{"session":"s-9","host":"host-9","desktop":"dev-desktop",)"
      R"("expires_at_unix_ms":1906502400000,"handoff":{{"Native":{{"media_token":"media-token",)"
      R"("relay_endpoint":"{}","via_relay":false,"host_cert_sha256":"{}",)"
      R"("p2p":false,"p2p_local":false,"relay_family":null}}}}}})",
      protocol::to_string(host.address()), host.pin());
}

// The tests that wait for has_frame use this host; the others get by with a plain FakeMediaHost.
FakeMediaHost pattern_host() {
  testing::FakeMediaHostOptions options;
  options.script = std::make_shared<testing::PatternHostScript>();
  return FakeMediaHost(options);
}

// A launch that needs no broker. The grant's desktop differs from the names the tests pass in, so
// a title shows which of the two it was taken from.
SessionLaunch ticket_to(const FakeMediaHost& host) {
  auto grant = testing::direct_grant(host);
  grant.desktop = protocol::DesktopId("grant-desktop");
  return SessionLaunch{TicketLaunch{grant}};
}

// True as soon as the frame map lists at least one monitor.
bool has_frame(const SessionHandles& handles) {
  return !handles.frame_map->monitors().empty();
}

// An attempt that pays no heed to the window: it runs until the test lets it go.
DriverServices stubborn_services(std::shared_ptr<std::atomic<bool>> running,
                                 std::shared_ptr<std::atomic<bool>> let_go) {
  // The flags are shared pointers because the coroutine runs on a detached thread; its copies stay
  // valid however long that thread goes on.
  DriverServices services = real_driver_services(
      [running, let_go](AttemptInputs&) -> asio::awaitable<Result<media::SessionEnd>> {
        *running = true;
        // Waiting on a timer suspends the coroutine between looks at the flag, so the runtime's
        // thread is not blocked for the whole attempt.
        asio::steady_timer timer(co_await asio::this_coro::executor);
        while (!*let_go) {
          timer.expires_after(5ms);
          co_await timer.async_wait(asio::use_awaitable);
        }
        co_return media::SessionEnd{media::WindowClosed{}};
      });
  return services;
}

class SessionRunnerTest : public ::testing::Test {
 protected:
  SessionRunnerTest() {
    // The fake broker's root is the one to trust here, and SDL's dummy driver lets audio open on a
    // machine without a sound device.
    env_.set("TAVREN_TLS_ROOTS", FakeBroker::trusted_root().string())
        .set("APPDATA", "/nonexistent")
        .set("SDL_AUDIODRIVER", "dummy");
  }

  // Letting go comes first: a stubborn attempt ends only on that flag, and the waits below would
  // otherwise run out. Each thread then has up to 20 s to finish before the fixture's members go.
  ~SessionRunnerTest() override {
    *let_go_ = true;
    for (auto& finished : finished_)
      EXPECT_EQ(finished.wait_for(20s), std::future_status::ready);
  }

  // The viewer's own network side, with the reconnection window the test sets, counting
  // the threads it starts; each thread's end can be awaited.
  NetworkSide network_side() {
    NetworkSide side = real_network_side(MediaSettings{}, {});
    // The reconnection window is copied when network_side() is called, so a test has to set
    // reconnect_window_ before that; a later change has no effect. The real driver still builds
    // all the other services.
    side.driver = [real = side.driver, window = reconnect_window_](const WindowStart& start) {
      DriverServices services = real(start);
      services.reconnect_window = window;
      return services;
    };
    // The future is stored before the thread is started, so the size of finished_ is the number of
    // starts asked for, whether or not the threads have ended.
    side.spawn = [this](std::function<void()> body) {
      auto finished = std::make_shared<std::promise<void>>();
      finished_.push_back(finished->get_future());
      // The promise is fulfilled only after the body has returned, so a ready future means the
      // network side's work on that thread is over.
      spawn_detached_thread([body = std::move(body), finished] {
        body();
        finished->set_value();
      });
    };
    return side;
  }

  // A run whose window starts the network side and then polls until `done` holds, as the
  // event loop does, for at most `limit`.
  Status run(SessionLaunch launch, std::optional<std::string> desktop_name,
             std::function<bool(SessionHandles&)> done, NetworkSide side,
             std::chrono::milliseconds limit = 20s) {
    // A test that needs another window function or no network start builds its own ViewerRun
    // instead of calling this.
    ViewerRun viewer;
    viewer.network = std::move(side);
    viewer.network_wait = network_wait_;
    // Records the status instead of ending anything, so the test process survives and can check
    // whether and how often the runner asked.
    viewer.end_process = [this](const Status& result) { ended_.push_back(result); };
    viewer.window = [this, done, limit](ViewerWindowSetup setup) -> Status {
      title_ = setup.title;
      handles_ = setup.handles;
      setup.start_network(WindowStart{kDisplay, false});
      setup.start_network(WindowStart{kDisplay, false});  // a later resume starts nothing
      // False means that the limit ran out before the condition held; the window closes in both
      // cases, so tests check reached_ separately.
      reached_ = wait_until([&] { return done(*setup.handles); }, limit);
      // Taken last before the window returns, so the time from here to the end of run() is the
      // runner's own wait.
      window_closed_ = std::chrono::steady_clock::now();
      return window_result_;
    };
    return run_viewer_session(std::move(launch), std::move(desktop_name), 1280, 720,
                              std::move(viewer));
  }

  // Counts the requests that contain the text "Bye". The search starts at the fifth byte, so a
  // request must hold at least four.
  size_t broker_byes(const FakeBroker& broker) const {
    size_t count = 0;
    for (const auto& request : broker.requests())
      count += std::string(request.begin() + 4, request.end()).find("Bye") != std::string::npos;
    return count;
  }

  // Declared first and so destroyed last, after the log capture, the futures and the handles.
  testing::ScopedEnv env_;
  log::Capture log_;
  // Read by network_side(), whereas network_wait_ and window_result_ are read in run().
  std::chrono::seconds reconnect_window_ = kReconnectWindow;
  std::chrono::milliseconds network_wait_ = kNetworkWait;
  Status window_result_ = success();
  // Shared with stubborn attempts; the destructor sets it, so a test need not.
  std::shared_ptr<std::atomic<bool>> let_go_ = std::make_shared<std::atomic<bool>>(false);
  // One future for each call of the spawn function, in order of the calls.
  std::vector<std::future<void>> finished_;
  // Empty after a run means that the runner returned without asking for the process to end.
  std::vector<Status> ended_;
  std::shared_ptr<SessionHandles> handles_;
  std::string title_;
  bool reached_ = false;
  std::chrono::steady_clock::time_point window_closed_;
};

// The window asks for the network twice, yet one thread is counted. The padded ticket name reaches
// the title trimmed and takes precedence over the grant's desktop.
TEST_F(SessionRunnerTest, ATicketSessionReachesItsFirstFrameOnOneNetworkThread) {
  FakeMediaHost host = pattern_host();
  const Status ran = run(ticket_to(host), "  Lab 4 ", has_frame, network_side());
  ASSERT_TRUE(ran.ok());
  EXPECT_TRUE(reached_);
  EXPECT_EQ(finished_.size(), 1u);
  EXPECT_EQ(title_, "Tavren \u2014 Lab 4");
  EXPECT_EQ(handles_->status.copy(), ConnectionStatus{Connected{}});
  EXPECT_FALSE(handles_->host_monitors->copy().empty());
  EXPECT_TRUE(ended_.empty());  // the network thread ended within the wait
  EXPECT_EQ(finished_.front().wait_for(30s), std::future_status::ready);
}

// Closing the window says goodbye to the media host only. The broker must see no "Bye", which
// would count as a release of the desktop's session.
TEST_F(SessionRunnerTest, ClosingTheWindowLeavesTheHostWithoutAReleaseAtTheBroker) {
  FakeMediaHost host = pattern_host();
  FakeBroker broker(FakeBroker::granting(grant_to(host)));
  SessionLaunch launch{BrokerLaunch{broker.address(), "acme", "secret", "dev-desktop"}};
  ASSERT_TRUE(run(std::move(launch), std::nullopt, has_frame, network_side()).ok());
  ASSERT_TRUE(reached_);
  EXPECT_EQ(title_, "Tavren \u2014 dev-desktop");
  // The host may record the last message a little after the run has returned, hence a wait rather
  // than a single look.
  EXPECT_TRUE(host.record().wait_until(
      [](const auto& messages) {
        return !messages.empty() &&
               std::holds_alternative<protocol::ClientToMediaHost::Bye>(messages.back().message);
      },
      3s));
  EXPECT_EQ(log_.with_message("session ended: window closed locally").size(), 1u);
  EXPECT_EQ(handles_->error_slot.get(), std::nullopt);
  EXPECT_EQ(broker_byes(broker), 0u);
  EXPECT_TRUE(ended_.empty());
}

TEST_F(SessionRunnerTest, AHostThatStaysAwayEndsWithTheGaveUpSentence) {
  env_.set("TAVREN_IDLE_TIMEOUT_MS", "300");  // each handshake into the void gives up soon
  // The fake host lives only inside the lambda, so the ticket names an address at which the host
  // has already gone when the run starts.
  SessionLaunch launch = [] {
    FakeMediaHost gone;
    return ticket_to(gone);
  }();
  // Set before network_side() copies it. One second also gives the "0m01s" in the expected
  // sentence.
  reconnect_window_ = 1s;
  const auto gave_up = [](SessionHandles& handles) {
    return std::holds_alternative<GaveUp>(handles.status.copy());
  };
  ASSERT_TRUE(run(std::move(launch), std::nullopt, gave_up, network_side()).ok());
  ASSERT_TRUE(reached_);
  const std::string sentence = "couldn't reconnect within 0m01s";
  EXPECT_EQ(handles_->status.copy(), ConnectionStatus{GaveUp{sentence}});
  EXPECT_EQ(handles_->error_slot.get(), sentence);
  // A count of zero passes: a driver that has given up leaves its thread free to end, so the
  // runner has nothing busy to report.
  EXPECT_FALSE(
      log_.with_message("session: the network side is still busy; the viewer ends now").size());
}

TEST_F(SessionRunnerTest, ARuntimeThatCannotBeBuiltGivesUpWithItsSentence) {
  FakeMediaHost host;
  NetworkSide side = network_side();
  // Fails in place of building a runtime. The expected sentence reads from the outermost context
  // inwards: the runner's own words, then the worker thread, then the system's reason.
  side.runtime = [](EscapeReport) -> Result<std::unique_ptr<NetworkRuntime>> {
    return Error("Resource temporarily unavailable")
        .context("could not start worker thread 1 of 8");
  };
  const auto shown = [](SessionHandles& handles) { return handles.error_slot.get().has_value(); };
  ASSERT_TRUE(run(ticket_to(host), std::nullopt, shown, std::move(side)).ok());
  const std::string sentence =
      "could not build the asynchronous runtime: could not start worker thread 1 of 8: "
      "Resource temporarily unavailable";
  EXPECT_EQ(handles_->error_slot.get(), sentence);
  EXPECT_EQ(handles_->status.copy(), ConnectionStatus{GaveUp{sentence}});
  EXPECT_EQ(log_.with_message("session: " + sentence).size(), 1u);
  EXPECT_EQ(host.record().messages().size(), 0u);  // no session was attempted
}

// The exception's text must arrive in three places: the error slot and the GaveUp status carry the
// full sentence, the log record carries the bare text in its "error" field.
TEST_F(SessionRunnerTest, AnExceptionOutOfTheDriverIsLoggedAndShown) {
  FakeMediaHost host;
  NetworkSide side = network_side();
  side.driver = [](const WindowStart&) {
    return real_driver_services([](AttemptInputs&) -> asio::awaitable<Result<media::SessionEnd>> {
      throw std::runtime_error("the attempt broke");
      // Never reached, but the co_return makes the lambda a coroutine. The exception is thus
      // thrown when the attempt is awaited, not while the lambda is being called.
      co_return media::SessionEnd{media::Lost{}};
    });
  };
  const auto shown = [](SessionHandles& handles) { return handles.error_slot.get().has_value(); };
  ASSERT_TRUE(run(ticket_to(host), std::nullopt, shown, std::move(side)).ok());
  const std::string sentence = "the session stopped on an unexpected error: the attempt broke";
  EXPECT_EQ(handles_->error_slot.get(), sentence);
  EXPECT_EQ(handles_->status.copy(), ConnectionStatus{GaveUp{sentence}});
  const auto logged = log_.with_message("session: the network thread met an unexpected error");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, log::Level::Error);
  EXPECT_EQ(logged[0].field("error"), "the attempt broke");
  EXPECT_TRUE(ended_.empty());
}

// Unlike a throw inside the attempt, this one comes from a separate handler on the same runtime,
// so the driver itself is not interrupted.
TEST_F(SessionRunnerTest, AnExceptionOutOfAWorkersHandlerIsShownAndTheRuntimeRunsOn) {
  FakeMediaHost host;
  NetworkSide side = network_side();
  side.driver = [](const WindowStart&) {
    return real_driver_services(
        [](AttemptInputs& inputs) -> asio::awaitable<Result<media::SessionEnd>> {
          auto executor = co_await asio::this_coro::executor;
          // A posted function has no coroutine or caller to receive its exception; it escapes into
          // whichever runtime thread runs the handler.
          asio::post(executor, [] { throw std::logic_error("a handler broke"); });
          asio::steady_timer timer(executor);
          // The attempt ends only after the escape has been shown. Getting there takes timers that
          // still fire, which proves that the runtime survived the throw.
          while (!inputs.handles.error_slot.get()) {
            timer.expires_after(1ms);
            co_await timer.async_wait(asio::use_awaitable);
          }
          co_return media::SessionEnd{media::WindowClosed{}};
        });
  };
  // The driver goes on to its end on the same runtime.
  const auto driver_ended = [this](SessionHandles&) {
    // Waiting for the driver's closing log line, not for the error slot, keeps the window open
    // until the driver has finished.
    return log_.with_message("session ended: window closed locally").size() == 1;
  };
  ASSERT_TRUE(run(ticket_to(host), std::nullopt, driver_ended, std::move(side)).ok());
  EXPECT_TRUE(reached_);
  EXPECT_EQ(handles_->error_slot.get(),
            "the session stopped on an unexpected error: a handler broke");
}

TEST_F(SessionRunnerTest, TheWaitForABusyNetworkThreadIsBoundedAndThenTheProcessEnds) {
  FakeMediaHost host;
  network_wait_ = 300ms;
  auto running = std::make_shared<std::atomic<bool>>(false);
  NetworkSide side = network_side();
  side.driver = [running, let_go = let_go_](const WindowStart&) {
    return stubborn_services(running, let_go);
  };
  // The window closes only once the attempt is running, so the network thread is certain to be
  // busy when the runner starts to wait.
  const auto attempting = [running](SessionHandles&) { return running->load(); };
  ASSERT_TRUE(run(ticket_to(host), std::nullopt, attempting, std::move(side)).ok());
  const auto waited = std::chrono::steady_clock::now() - window_closed_;
  // The lower bound shows that the runner used its whole 300 ms before it gave up on the thread.
  EXPECT_GE(waited, 300ms);
  // Unbounded, it would never end; the bound only guards against that hang.
  EXPECT_LT(waited, 30s);
  ASSERT_EQ(ended_.size(), 1u);
  EXPECT_TRUE(ended_[0].ok());  // a normal close ends the process with status 0
  // A zero wait that times out shows the thread still at work after the runner has returned; the
  // destructor lets it go.
  EXPECT_EQ(finished_.front().wait_for(0s), std::future_status::timeout);
}

// A window error skips the wait altogether, but a network thread that is still running calls for
// the process to end, with the window's error as its status.
TEST_F(SessionRunnerTest, AFailedWindowLoopReturnsAtOnceAndEndsTheProcessOnlyUnderANetworkThread) {
  FakeMediaHost host;
  // A return that waited for the network thread would take the hour.
  network_wait_ = 1h;
  auto running = std::make_shared<std::atomic<bool>>(false);
  NetworkSide side = network_side();
  side.driver = [running, let_go = let_go_](const WindowStart&) {
    return stubborn_services(running, let_go);
  };
  window_result_ = Error("the display went away");
  const auto attempting = [running](SessionHandles&) { return running->load(); };
  const Status ran = run(ticket_to(host), std::nullopt, attempting, std::move(side));
  ASSERT_FALSE(ran.ok());
  EXPECT_EQ(ran.error().full(), "the display went away");
  EXPECT_LT(std::chrono::steady_clock::now() - window_closed_, 30s);
  ASSERT_EQ(ended_.size(), 1u);
  EXPECT_EQ(ended_[0].error().full(), "the display went away");

  // A loop that fails before its first window starts nothing and ends nothing.
  ended_.clear();
  // This window returns its error without calling start_network, so there is no thread to leave
  // behind and no reason to end the process.
  ViewerRun early;
  early.network = network_side();
  early.end_process = [this](const Status& result) { ended_.push_back(result); };
  early.window = [](ViewerWindowSetup) -> Status { return Error("no event loop"); };
  EXPECT_FALSE(run_viewer_session(ticket_to(host), std::nullopt, 1280, 720, std::move(early)).ok());
  EXPECT_TRUE(ended_.empty());
  // Still the one thread of the first run; the early failure added none.
  EXPECT_EQ(finished_.size(), 1u);
}

// With no start_network call there is no thread to wait for, so even an hour's allowance must cost
// nothing and no end of the process is asked for.
TEST_F(SessionRunnerTest, AWindowThatClosesBeforeItsFirstResumeReturnsWithoutWaiting) {
  FakeMediaHost host;
  ViewerRun viewer;
  viewer.network = network_side();
  // A return that waited for the network thread would take the hour.
  viewer.network_wait = 1h;
  viewer.end_process = [this](const Status& result) { ended_.push_back(result); };
  viewer.window = [](ViewerWindowSetup) { return success(); };
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(run_viewer_session(ticket_to(host), std::nullopt, 1280, 720, std::move(viewer)).ok());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_TRUE(ended_.empty());
  EXPECT_TRUE(finished_.empty());
}

// Calls the starter directly, without a runner, with a spawn that fails as the standard library
// does when the system has no thread to give.
TEST(NetworkStarter, AThreadThatCannotBeStartedStopsTheViewer) {
  auto [sender, done] = NetworkDone::make();
  NetworkSide side;
  side.spawn = [](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  NetworkStarter starter(SessionLaunch{TicketLaunch{}}, std::make_shared<SessionHandles>(),
                         std::move(sender), std::move(side));
  try {
    starter(WindowStart{kDisplay, false});
    // Reached only if the starter returns normally; the system error has to come out as a Panic.
    ADD_FAILURE() << "no panic";
  } catch (const Panic& panic) {
    EXPECT_STREQ(panic.what(), "failed to spawn thread");
  }
  // The start counts as used even though it failed.
  EXPECT_TRUE(starter.used());
  // The sender must be released on the failing path too. Were it kept, a wait for the network side
  // would last its full time for a thread that never existed.
  EXPECT_FALSE(done.senders_alive());  // the runner's wait would end at once
}

}  // namespace
}  // namespace tavren::client
