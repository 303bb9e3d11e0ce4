/*
 * Runs the window functions against real child processes, so it needs a desktop session where
 * windows can come to the front. Each child is the probe program, started with or without a
 * window, and the checks compare the process that owns the foreground window with the child's id.
 */
#include "platform/window_focus/window_focus.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>

#include "support/child_process.hpp"
#include "support/result_matchers.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace tavren::platform {
namespace {

using namespace std::chrono_literals;
using tavren::testing::ChildProcess;
using tavren::testing::IsOk;
using tavren::testing::TempDir;
using tavren::testing::wait_until;

std::string probe() {
  return std::filesystem::absolute(TAVREN_PLATFORM_PROBE).string();
}

// Another program with one window, shown as it was asked.
ChildProcess start_window(const TempDir& dir, bool minimised) {
  const auto ready = dir / (minimised ? "minimised" : "shown");
  std::vector<std::string> argv{probe(), "window", ready.string()};
  if (minimised) argv.push_back("minimised");
  auto child = ChildProcess::start(argv);
  EXPECT_THAT(child, IsOk());
  // The child gets this path as an argument; waiting for the file keeps the tests from looking for
  // a window too early.
  EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(ready); }, 30s));
  return std::move(child).value();
}

DWORD front_process() {
  DWORD pid = 0;
  ::GetWindowThreadProcessId(::GetForegroundWindow(), &pid);
  // Still 0 when no window is in front, so a caller that polls simply tries again.
  return pid;
}

TEST(WindowFocus, TheWindowOfAnotherProgramComesForwardRestored) {
  TempDir dir;
  ChildProcess minimised = start_window(dir, true);
  ChildProcess shown = start_window(dir, false);
  ASSERT_THAT(allow_foreground(uint32_t(minimised.pid())), IsOk());

  // The other program's thread carries the change out.
  ASSERT_TRUE(raise_process_window(uint32_t(minimised.pid())));
  EXPECT_TRUE(wait_until([&] { return front_process() == DWORD(minimised.pid()); }, 30s));
  // The wait above ended with the child's window in front; it must also have left its minimised
  // state.
  EXPECT_FALSE(::IsIconic(::GetForegroundWindow()));

  ASSERT_TRUE(raise_process_window(uint32_t(shown.pid())));
  EXPECT_TRUE(wait_until([&] { return front_process() == DWORD(shown.pid()); }, 30s));
}

TEST(WindowFocus, AProgramWithoutAWindowHasNothingToRaise) {
  auto windowless = ChildProcess::start({probe(), "sleep"});
  ASSERT_THAT(windowless, IsOk());
  EXPECT_FALSE(raise_process_window(uint32_t(windowless->pid())));
  EXPECT_FALSE(raise_process_window(0x7FFFFFF0));
}

}  // namespace
}  // namespace tavren::platform
