// Captures in a row in one process, each on a runtime of its own or all on one, and the
// ends of sessions that do not close when asked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "client/capture/capture_run.hpp"
#include "client/tests/client_run.hpp"
#include "media/session/connect_session.hpp"
#include "peers/fake_broker.hpp"
#include "peers/fake_media_host.hpp"
#include "peers/pattern_host_script.hpp"
#include "peers/quic_peer.hpp"
#include "peers/session_pki.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tavren::client {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavren::testing::FakeBroker;
using tavren::testing::HasError;
using tavren::testing::IsOk;
using ::testing::ElementsAre;

// The network runtime as the viewer runs a capture: two threads.
class Runtime {
 public:
  Runtime() {
    for (int i = 0; i < 2; ++i)
      threads_.emplace_back([this] { io_.run(); });
  }
  ~Runtime() {
    work_.reset();
    io_.stop();
    for (auto& thread : threads_)
      thread.join();
  }
  asio::io_context& io() { return io_; }

 private:
  asio::io_context io_{2};
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::vector<std::thread> threads_;
};

// connect_session, noting when it has returned.
asio::awaitable<Result<media::CaptureSummary>> noting_the_end(
    media::CaptureSessionInputs& inputs, std::shared_ptr<std::atomic<int>> ended) {
  auto running = media::connect_session(inputs);
  auto summary = co_await std::move(running);
  ended->fetch_add(1);
  co_return summary;
}

class CaptureRepeat : public ::testing::Test {
 protected:
  CaptureRepeat() { env_.set("TAVREN_TLS_ROOTS", FakeBroker::trusted_root().string()); }

  Status capture(asio::io_context& io, const FakeBroker& broker, const std::string& name) {
    CaptureServices services = real_capture_services();
    services.session = [ended = ended_](media::CaptureSessionInputs& inputs) {
      inputs.recipe.options.max_monitors = 2;  // the pattern host's two
      return noting_the_end(inputs, ended);
    };
    services.print = [this](std::string_view line) { lines_.emplace_back(line); };
    services.times = times_;
    CaptureRequest request{{broker.address(), "acme", "c", "dev-desktop"}, dir_ / name};
    auto done = asio::co_spawn(io, capture_run(request, services), asio::use_future);
    if (done.wait_for(120s) != std::future_status::ready) return Error("the capture hung");
    return done.get();
  }

  std::vector<std::string> saved_twice(const std::string& stem) const {
    return {"media direct for session capture-7", "frames captured; closing",
            "saved monitor 0 to " + (dir_ / (stem + ".png")).string(),
            "saved monitor 1 to " + (dir_ / (stem + ".m1.png")).string(), "captured 2 monitor(s)"};
  }

  tavren::testing::ScopedEnv env_;
  tavren::testing::TempDir dir_;
  std::vector<std::string> lines_;
  std::shared_ptr<std::atomic<int>> ended_ = std::make_shared<std::atomic<int>>(0);
  // Every time here only guards against a hang. The linger waits for the second screen's
  // save after the first's: under ThreadSanitizer on a machine loaded five times over its
  // cores, that save came more than the viewer's 1.5 s later. Connecting under a sanitizer on a
  // loaded machine took more than 5 s, and the run then said its window had elapsed.
  static constexpr CaptureTimes kTimes{60000ms, 10000ms, 3000ms, 500ms};
  CaptureTimes times_ = kTimes;
};

std::unique_ptr<tavren::testing::FakeMediaHost> pattern_host() {
  tavren::testing::FakeMediaHostOptions options;
  options.script = std::make_shared<tavren::testing::PatternHostScript>();
  return std::make_unique<tavren::testing::FakeMediaHost>(options);
}

TEST_F(CaptureRepeat, CapturesInARowEachSaveEveryScreenAndEndTheirSession) {
  const auto host = pattern_host();
  FakeBroker broker(FakeBroker::granting(testing::capture_grant_json(
      "capture-7", protocol::to_string(host->address()), false, host->pin())));
  // One on a runtime of its own, as the viewer runs it, then two on one runtime.
  std::optional<Runtime> shared;
  for (int i = 0; i < 3; ++i) {
    const std::string stem = fmt::format("shot{}", i);
    lines_.clear();
    std::optional<Runtime> own;
    Runtime& runtime = i == 0 ? own.emplace() : (shared ? *shared : shared.emplace());
    EXPECT_THAT(capture(runtime.io(), broker, stem + ".png"), IsOk()) << stem;
    EXPECT_EQ(lines_, saved_twice(stem)) << stem;
    EXPECT_EQ(ended_->load(), i + 1) << stem;
  }
}

// Shows one picture of each screen, then holds its side of the stream open in silence, so
// a closing session waits for the host's end of the stream well past the wind-down.
class HoldingHost final : public tavren::testing::MediaHostScript {
 public:
  asio::awaitable<void> play(tavren::testing::MediaHostStream& stream) override {
    co_await pattern_.play(stream);
    asio::steady_timer hold(co_await asio::this_coro::executor, 5s);
    (void)co_await hold.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  }

 private:
  tavren::testing::PatternHostScript pattern_{{.period = 10s}};
};

// Each session that does not close in time is cut off: it ends on its connection's close
// before the run returns, so nothing of it is left on the runtime for the next capture.
TEST_F(CaptureRepeat, ASessionThatDoesNotCloseInTimeIsCutAndHasEndedWhenTheRunReturns) {
  times_.wind_down = 100ms;
  tavren::testing::FakeMediaHostOptions options;
  options.script = std::make_shared<HoldingHost>();
  tavren::testing::FakeMediaHost host(options);
  FakeBroker broker(FakeBroker::granting(testing::capture_grant_json(
      "capture-7", protocol::to_string(host.address()), false, host.pin())));
  Runtime runtime;
  for (int i = 0; i < 3; ++i) {
    lines_.clear();
    const std::string stem = fmt::format("cut{}", i);
    EXPECT_THAT(capture(runtime.io(), broker, stem + ".png"), IsOk()) << stem;
    EXPECT_EQ(lines_, saved_twice(stem)) << stem;
    EXPECT_EQ(ended_->load(), i + 1) << stem;
  }
}

// A host that never finishes the handshake: the session is still connecting when it is cut
// and is left to the runtime, which ends without a fault; the next capture still works.
TEST_F(CaptureRepeat, ASessionStillConnectingIsLeftToTheRuntimeAndTheNextCaptureWorks) {
  times_ = {300ms, 100ms, 100ms, 100ms};
  auto silent = tavren::testing::session_peer_options("host", "vesk-media/1");
  silent.silent = true;
  tavren::testing::QuicPeer deaf(silent);
  FakeBroker deaf_broker(FakeBroker::granting(testing::capture_grant_json(
      "capture-7", protocol::to_string(deaf.address()), false, std::string(64, 'a'))));
  {
    Runtime runtime;
    for (int i = 0; i < 2; ++i) {
      lines_.clear();
      EXPECT_THAT(capture(runtime.io(), deaf_broker, "deaf.png"),
                  HasError("connected but captured no frame"));
      EXPECT_THAT(lines_, ElementsAre("media direct for session capture-7",
                                      "media client window elapsed without a frame"));
    }
  }
  EXPECT_EQ(ended_->load(), 0);

  times_ = kTimes;
  const auto host = pattern_host();
  FakeBroker broker(FakeBroker::granting(testing::capture_grant_json(
      "capture-7", protocol::to_string(host->address()), false, host->pin())));
  Runtime runtime;
  lines_.clear();
  EXPECT_THAT(capture(runtime.io(), broker, "after.png"), IsOk());
  EXPECT_EQ(lines_, saved_twice("after"));
}

}  // namespace
}  // namespace tavren::client
