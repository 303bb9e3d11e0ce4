// Real attempts under the driver, against a broker and a media host on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "client/session/session_attempt.hpp"
#include "client/viewer_prefs.hpp"
#include "env/log.hpp"
#include "media/clipboard/in_memory_clipboard.hpp"
#include "peers/fake_broker.hpp"
#include "peers/fake_media_host.hpp"
#include "support/scoped_env.hpp"

namespace tavren::client {
namespace {

using namespace std::chrono_literals;
using tavren::testing::BrokerAnswer;
using tavren::testing::FakeBroker;
using tavren::testing::FakeBrokerOptions;
using tavren::testing::FakeMediaHost;

// Builds the grant that sends the client straight to `host`, with `pin` as the certificate hash it
// must find there. Passing anything but `host.pin()` gives a grant whose media connection fails.
// The doubled braces are fmt's escapes for literal JSON braces.
std::string grant_to(const FakeMediaHost& host, const std::string& pin) {
  return fmt::format(
      R"({{"session":"s-9","host":"host-9","desktop":"dev-desktop",)"
      R"("expires_at_unix_ms":1906502400000,"handoff":{{"Native":{{"media_token":"media-token",)"
      R"("relay_endpoint":"{}","via_relay":false,"host_cert_sha256":"{}",)"
      R"("p2p":false,"p2p_local":false,"relay_family":null}}}}}})",
      protocol::to_string(host.address()), pin);
}

// Runs the real driver and the real attempt against loopback peers. A test arranges how the window
// will close, then calls `drive`, which returns once the session has ended or 20 seconds have
// passed; `ended_` tells which, so tests assert it first.
class SessionAttemptTest : public ::testing::Test {
 protected:
  // The variables must be in place before an attempt starts: the fake broker's root lets its TLS
  // certificate verify, and SDL's dummy driver needs no sound device.
  SessionAttemptTest() {
    env_.set("TAVREN_TLS_ROOTS", FakeBroker::trusted_root().string())
        .set("APPDATA", "/nonexistent")
        .set("SDL_AUDIODRIVER", "dummy");
  }

  // Drives a broker launch with the real attempt; `stop_after` attempts later the window
  // closes (the input queue goes), which ends the session or the next attempt.
  void drive(const FakeBroker& broker, int stop_after) {
    auto services = real_driver_services(nullptr);
    // Retry delays complete at once, so a test with a retry spends no time waiting.
    services.sleep = [](std::chrono::milliseconds) -> asio::awaitable<void> { co_return; };
    services.attempt =
        [this, stop_after](AttemptInputs& inputs) -> asio::awaitable<Result<media::SessionEnd>> {
      // The count rises before the check, so the closing call is counted too: with `stop_after` 1,
      // a failed first attempt leaves `attempts_` at 2, while a session that ends in its first
      // attempt leaves it at 1.
      if (++attempts_ > stop_after) co_return media::SessionEnd{media::WindowClosed{}};
      co_return co_await run_session_once(inputs, {{}, clipboard_, {}, gpu_ten_bit_});
    };
    SessionLaunch launch{BrokerLaunch{broker.address(), "acme", "secret", "dev-desktop"}};
    asio::io_context io(2);
    // Keeps both `run` calls from returning while the session has nothing ready to execute.
    auto work = asio::make_work_guard(io);
    std::thread first([&io] { io.run(); });
    std::thread second([&io] { io.run(); });
    auto done = asio::co_spawn(
        io, drive_session(std::move(launch), handles_, DisplaySize{1920, 1080}, services),
        asio::use_future);
    // The guard goes only after the wait. On a timeout `stop` makes both threads return although
    // the session is unfinished, so the joins below cannot hang on it.
    ended_ = done.wait_for(20s) == std::future_status::ready;
    work.reset();
    if (!ended_) io.stop();
    first.join();
    second.join();
    // The closer uses the test's host, so it must finish before the test goes on. Joining it here
    // also lets a test start another one, since assigning over a joinable `std::thread` terminates
    // the process.
    if (closer_.joinable()) closer_.join();
  }

  // Closes the window once the session has reached the host.
  void close_window_when_joined(const FakeMediaHost& host) {
    closer_ = std::thread([this, &host] {
      // Taking the sender out of the handles drops the window's end of the input queue, which the
      // session sees as a closed window. If the host records no message in time, the window stays
      // open.
      if (host.record().wait_for(1)) handles_->input_sender.take();
    });
  }

  // Closes the window once the host's lanes show `condition`.
  void close_window_when(FakeMediaHost& host, std::function<bool()> condition) {
    closer_ = std::thread([this, &host, condition = std::move(condition)] {
      (void)host.lanes().wait_for(condition, 30s);
      // Runs whether or not the condition was met, so the window closes in either case and the
      // test's own assertions report what was missing.
      handles_->input_sender.take();
    });
  }

  // Covers a test that returns before `drive` has joined the closer; destroying a joinable thread
  // would terminate the process.
  ~SessionAttemptTest() override {
    if (closer_.joinable()) closer_.join();
  }

  // Counts the requests that release a session. The search skips the first four bytes of each
  // request and looks for the text in the rest, so a request must hold at least four bytes.
  size_t byes(const FakeBroker& broker) const {
    size_t count = 0;
    for (const auto& request : broker.requests()) {
      if (std::string(request.begin() + 4, request.end()).find("Bye") != std::string::npos) {
        ++count;
      }
    }
    return count;
  }

  tavren::testing::ScopedEnv env_;
  std::shared_ptr<SessionHandles> handles_ = std::make_shared<SessionHandles>();
  int attempts_ = 0;
  bool ended_ = false;
  std::thread closer_;
  ClipboardSource clipboard_;
  bool gpu_ten_bit_ = false;
  log::Capture log_;
};

TEST_F(SessionAttemptTest, TheAttemptsClipboardReachesTheHostOnItsLane) {
  auto acceptance = tavren::testing::default_acceptance();
  // The host must accept the clipboard in this session for the client's text to have a lane to
  // travel on.
  acceptance.clipboard = protocol::ClipboardDirection::Both;
  tavren::testing::FakeMediaHostOptions options;
  options.script = std::make_shared<tavren::testing::AcceptingScript>(acceptance);
  FakeMediaHost host(options);
  FakeBroker broker(FakeBroker::granting(grant_to(host, host.pin())));
  clipboard_ = [] { return std::make_unique<media::InMemoryClipboard>("copied"); };
  close_window_when(host, [&host] { return host.lanes().clipboard_count() > 0; });
  drive(broker, 1);
  ASSERT_TRUE(ended_);
  ASSERT_EQ(host.lanes().clipboard_count(), 1u);
  const auto sent = host.lanes().clipboard().front().bytes;
  EXPECT_EQ(std::string(sent.begin(), sent.end()), "copied");
}

TEST_F(SessionAttemptTest, AGrantedSessionRunsUntilTheWindowCloses) {
  FakeMediaHost host;
  FakeBroker broker(FakeBroker::granting(grant_to(host, host.pin())));
  close_window_when_joined(host);
  drive(broker, 1);
  ASSERT_TRUE(ended_);
  EXPECT_EQ(attempts_, 1);
  // A local close leaves the last status standing: no give-up reason and no error sentence for the
  // window to show.
  EXPECT_EQ(handles_->status.copy(), ConnectionStatus{Connected{}});
  EXPECT_EQ(handles_->error_slot.get(), std::nullopt);
  EXPECT_FALSE(handles_->volume.copy().has_value());
  const auto granted = log_.with_message("session granted; opening media");
  ASSERT_EQ(granted.size(), 1u);
  EXPECT_EQ(granted[0].field("session"), "s-9");
  EXPECT_EQ(granted[0].field("host"), "host-9");
  EXPECT_EQ(granted[0].field("relay"), "false");
  EXPECT_EQ(granted[0].field("attempt"), "0");
  EXPECT_EQ(granted[0].field("max_fps"), "30");
  EXPECT_EQ(log_.with_message("session ended: window closed locally").size(), 1u);
  EXPECT_EQ(byes(broker), 0u);  // a session that ended is not released here
}

TEST_F(SessionAttemptTest, TheJoinAsksForTenBitOnlyWhereTheWindowsGpuShowsIt) {
  // Restores the preference on every way out of the test, including an ASSERT that returns early,
  // so that later tests do not inherit it.
  struct TenBitOn {
    TenBitOn() { viewer_prefs().store(Pref::TenBit, kCellOn); }
    ~TenBitOn() { viewer_prefs().store(Pref::TenBit, kCellUnset); }
  } ten_bit;
  for (const bool gpu : {false, true}) {
    FakeMediaHost host;
    FakeBroker broker(FakeBroker::granting(grant_to(host, host.pin())));
    gpu_ten_bit_ = gpu;
    // Without the reset the second pass would count 2, exceed `stop_after` and end before it sent
    // a join.
    attempts_ = 0;
    close_window_when_joined(host);
    drive(broker, 1);
    ASSERT_TRUE(ended_);
    const auto messages = host.record().messages();
    ASSERT_FALSE(messages.empty());
    const auto* join = std::get_if<protocol::Join>(&messages.front().message);
    ASSERT_NE(join, nullptr);
    // The preference is on in both passes, so the GPU flag alone decides the value.
    EXPECT_EQ(join->ten_bit, gpu);
  }
}

TEST_F(SessionAttemptTest, AFailureAfterTheGrantIsReleasedBeforeTheRetry) {
  FakeMediaHost host;
  // A well-formed pin that is not the host's: the broker grants, then the media connection fails.
  // The second attempt is the one that `drive` turns into a window close.
  FakeBroker broker(FakeBroker::granting(grant_to(host, std::string(64, 'a'))));
  drive(broker, 1);
  ASSERT_TRUE(ended_);
  EXPECT_EQ(attempts_, 2);
  // Waits until the broker has recorded three requests before counting, because the release must
  // be among them.
  ASSERT_TRUE(broker.wait_for_requests(3));
  EXPECT_EQ(byes(broker), 1u);
  const auto failed = log_.events();
  const auto retried = std::find_if(failed.begin(), failed.end(), [](const log::Event& event) {
    return event.message.starts_with("media session failed: media session ended: ");
  });
  ASSERT_NE(retried, failed.end());
  EXPECT_NE(retried->message.find("does not match the pin"), std::string::npos) << retried->message;
}

TEST_F(SessionAttemptTest, ARefusedCredentialEndsWithItsSentence) {
  FakeBrokerOptions refusing;
  refusing.answers = {
      BrokerAnswer::reply(tavren::testing::error_reply("AuthFailed", "unknown key"))};
  FakeBroker broker(refusing);
  // Room for five attempts, so a count of 1 shows that the refusal itself stopped the driver.
  drive(broker, 5);
  ASSERT_TRUE(ended_);
  EXPECT_EQ(attempts_, 1);
  const std::string sentence =
      "the broker refused this credential (unknown key). Retrying cannot change that.";
  EXPECT_EQ(handles_->error_slot.get(), sentence);
  const auto lines = log_.with_message("session ended: " + sentence);
  ASSERT_EQ(lines.size(), 1u);
  // The window gets the explained sentence, while the log field keeps the underlying error chain.
  EXPECT_EQ(lines[0].field("error"),
            "broker connect/auth failed: authentication failed: unknown key");
  EXPECT_EQ(byes(broker), 0u);
}

}  // namespace
}  // namespace tavren::client
