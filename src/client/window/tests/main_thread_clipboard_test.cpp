#include "client/window/system/main_thread_clipboard.hpp"

#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavren::client {
namespace {

using namespace std::chrono_literals;

// The loop's side: a clipboard of one text, and the writes in the order they came.
struct LoopClipboard {
  std::string text = "from the desktop";
  std::vector<std::string> writes;
  MainThreadClipboard clipboard{[this] { return std::optional<std::string>(text); },
                                [this](std::string_view written) {
                                  writes.emplace_back(written);
                                  text = written;
                                },
                                10s};
};

TEST(MainThreadClipboard, CallsFromAnotherThreadAreAnsweredOnTheLoopsTurnInOrder) {
  LoopClipboard loop;
  auto session =
      session_clipboard(std::shared_ptr<MainThreadClipboard>(&loop.clipboard, [](auto*) {}));
  session->write_clipboard_text("first");
  session->write_clipboard_text("second");
  auto read = std::async(std::launch::async, [&] { return session->read_clipboard_text(); });
  // The read waits for a turn of the loop; the writes ahead of it are applied first.
  while (read.wait_for(1ms) == std::future_status::timeout)
    loop.clipboard.serve();
  EXPECT_EQ(read.get(), std::optional<std::string>("second"));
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

  MainThreadClipboard silent([] { return std::optional<std::string>("x"); },
                             [](std::string_view) {}, 20ms);
  EXPECT_EQ(silent.read(), std::nullopt);
}

}  // namespace
}  // namespace tavren::client
