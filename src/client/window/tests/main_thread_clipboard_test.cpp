#include "client/window/system/main_thread_clipboard.hpp"

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "env/log.hpp"

namespace tavren::client {
namespace {

using namespace std::chrono_literals;

// The loop's side: a clipboard of one text, the reads it answered, and the writes in the
// order they came.
struct LoopClipboard {
  explicit LoopClipboard(std::chrono::milliseconds wait = 10s)
      : clipboard(
            [this] {
              ++reads;
              return std::optional<std::string>(text);
            },
            [this](std::string_view written) {
              writes.emplace_back(written);
              text = written;
            },
            wait) {}

  std::string text = "from the desktop";
  int reads = 0;
  std::vector<std::string> writes;
  MainThreadClipboard clipboard;
};

// How long `call` kept its thread.
template <typename Call>
std::chrono::steady_clock::duration time_of(Call call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::steady_clock::now() - start;
}

// Only against a hang: a caller the loop held would wait as long as the loop, here for good
// (or until the test lets the stuck read go), while a sound one waits out the answer's wait.
constexpr auto kPromptly = 20s;

TEST(MainThreadClipboard, CallsFromAnotherThreadAreAnsweredOnTheLoopsTurnInOrder) {
  LoopClipboard loop;
  auto session =
      session_clipboard(std::shared_ptr<MainThreadClipboard>(&loop.clipboard, [](auto*) {}));
  auto calls = std::async(std::launch::async, [&] {
    session->write_clipboard_text("first");
    session->write_clipboard_text("second");
    return session->read_clipboard_text();
  });
  // The read waits for a turn of the loop; the write asked before it is applied first.
  while (calls.wait_for(1ms) == std::future_status::timeout)
    loop.clipboard.serve();
  EXPECT_EQ(calls.get(), std::optional<std::string>("second"));
  // The loop may have taken the first write before the second replaced it.
  EXPECT_THAT(loop.writes, ::testing::AnyOf(std::vector<std::string>{"first", "second"},
                                            std::vector<std::string>{"second"}));
}

TEST(MainThreadClipboard, ALoopThatEndsOrDoesNotAnswerLeavesNoCallerWaiting) {
  LoopClipboard loop;
  auto waiting = std::async(std::launch::async, [&] { return loop.clipboard.read(); });
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  loop.clipboard.write("never taken");
  loop.clipboard.close();
  EXPECT_EQ(waiting.get(), std::nullopt);
  loop.clipboard.write("too late");
  loop.clipboard.serve();
  EXPECT_TRUE(loop.writes.empty());
  EXPECT_EQ(loop.clipboard.read(), std::nullopt);
}

// A loop busy for longer than a read may wait: the read gives up, but the newest write is
// kept for the loop's next turn however late that comes, and the reads after it see it.
TEST(MainThreadClipboard, ALoopThatDoesNotTurnCostsAReadItsWaitAndKeepsTheNewestWrite) {
  log::Capture capture;
  LoopClipboard loop(MainThreadClipboard::kAnswerWait);
  std::optional<std::string> read = "unset";
  const auto read_time = time_of([&] { read = loop.clipboard.read(); });
  EXPECT_EQ(read, std::nullopt);
  EXPECT_GE(read_time, MainThreadClipboard::kAnswerWait);
  EXPECT_LT(read_time, kPromptly);
  EXPECT_LT(time_of([&] { loop.clipboard.write("older"); }), kPromptly);
  // Past another whole wait: nothing of the write's is bounded by it.
  EXPECT_EQ(loop.clipboard.read(), std::nullopt);
  loop.clipboard.write("newest");

  // The loop's next turn applies the newest write only, and finds no read: both were
  // withdrawn, not just late.
  loop.clipboard.serve();
  EXPECT_EQ(loop.writes, std::vector<std::string>{"newest"});
  EXPECT_EQ(loop.reads, 0);
  loop.clipboard.serve();
  EXPECT_EQ(loop.writes.size(), 1u);

  const auto read_lines =
      capture.with_message("clipboard: the window loop did not answer in time; reading nothing");
  ASSERT_EQ(read_lines.size(), 2u);
  for (const auto& line : read_lines) {
    EXPECT_EQ(line.level, log::Level::Debug);
    EXPECT_EQ(line.target, "vesk_clipboard::windows");
  }
}

TEST(MainThreadClipboard, ASlowClipboardOnTheLoopDoesNotHoldTheCaller) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> inside_read = false;
  std::atomic<int> writes = 0;
  MainThreadClipboard clipboard(
      [&, released] {
        inside_read = true;
        released.wait();
        return std::optional<std::string>("late");
      },
      [&](std::string_view) { ++writes; });
  std::atomic<bool> stop = false;
  std::thread loop([&] {
    while (!stop) {
      clipboard.serve();
      // A window loop's rest between turns, as the real one takes.
      std::this_thread::sleep_for(1ms);
    }
  });

  // Until the loop has taken a read and is stuck in it; each caller still gets nothing soon.
  while (!inside_read) {
    std::optional<std::string> read = "unset";
    EXPECT_LT(time_of([&] { read = clipboard.read(); }), kPromptly);
    EXPECT_EQ(read, std::nullopt);
  }
  // Behind the stuck read: the caller goes on at once, and the loop applies it once it is
  // back.
  EXPECT_LT(time_of([&] { clipboard.write("behind"); }), kPromptly);
  EXPECT_EQ(writes, 0);

  release.set_value();
  stop = true;
  loop.join();
  clipboard.serve();
  EXPECT_EQ(writes, 1);
}

}  // namespace
}  // namespace tavren::client
