#include "client/window/system/main_thread_clipboard.hpp"

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "env/log.hpp"

namespace tavren::client {
namespace {

using namespace std::chrono_literals;

// The loop's side: a clipboard of one text, and the writes in the order they came.
struct LoopClipboard {
  explicit LoopClipboard(std::chrono::milliseconds wait = 10s)
      : clipboard([this] { return std::optional<std::string>(text); },
                  [this](std::string_view written) {
                    writes.emplace_back(written);
                    text = written;
                  },
                  wait) {}

  std::string text = "from the desktop";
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
  // Each call waits for a turn of the loop; the writes ahead of the read are applied first.
  while (calls.wait_for(1ms) == std::future_status::timeout)
    loop.clipboard.serve();
  EXPECT_EQ(calls.get(), std::optional<std::string>("second"));
  EXPECT_EQ(loop.writes, (std::vector<std::string>{"first", "second"}));
}

TEST(MainThreadClipboard, ALoopThatEndsOrDoesNotAnswerLeavesNoCallerWaiting) {
  LoopClipboard loop;
  auto waiting = std::async(std::launch::async, [&] { return loop.clipboard.read(); });
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  loop.clipboard.close();
  EXPECT_EQ(waiting.get(), std::nullopt);
  loop.clipboard.write("too late");
  loop.clipboard.serve();
  EXPECT_TRUE(loop.writes.empty());
  EXPECT_EQ(loop.clipboard.read(), std::nullopt);
}

TEST(MainThreadClipboard, ALoopThatDoesNotTurnCostsACallerTheWaitAndDropsTheCall) {
  log::Capture capture;
  LoopClipboard loop(MainThreadClipboard::kAnswerWait);
  std::optional<std::string> read = "unset";
  const auto read_time = time_of([&] { read = loop.clipboard.read(); });
  const auto write_time = time_of([&] { loop.clipboard.write("never applied"); });
  EXPECT_EQ(read, std::nullopt);
  for (const auto time : {read_time, write_time}) {
    EXPECT_GE(time, MainThreadClipboard::kAnswerWait);
    EXPECT_LT(time, kPromptly);
  }
  // The loop's next turn finds neither call: the write was withdrawn, not just late.
  loop.clipboard.serve();
  EXPECT_TRUE(loop.writes.empty());

  const auto read_lines =
      capture.with_message("clipboard: the window loop did not answer in time; reading nothing");
  const auto write_lines = capture.with_message(
      "clipboard: the window loop did not take the write in time; dropping it");
  ASSERT_EQ(read_lines.size(), 1u);
  ASSERT_EQ(write_lines.size(), 1u);
  for (const auto& line : {read_lines[0], write_lines[0]}) {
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
  // Queued behind the stuck read: withdrawn when its wait runs out, so never applied.
  EXPECT_LT(time_of([&] { clipboard.write("behind"); }), kPromptly);

  release.set_value();
  stop = true;
  loop.join();
  clipboard.serve();
  EXPECT_EQ(writes, 0);
}

}  // namespace
}  // namespace tavren::client
