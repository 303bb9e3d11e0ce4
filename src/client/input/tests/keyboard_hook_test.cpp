#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/input/keyboard_hook.hpp"
#include "env/log.hpp"

namespace tavren::client {
namespace {

using ::testing::ElementsAre;

constexpr Modifiers kNone{};
constexpr Modifiers kAlt{.shift = false, .ctrl = false, .alt = true, .logo = false};
constexpr Modifiers kCtrl{.shift = false, .ctrl = true, .alt = false, .logo = false};
constexpr Modifiers kShift{.shift = true, .ctrl = false, .alt = false, .logo = false};
constexpr Modifiers kLogo{.shift = false, .ctrl = false, .alt = false, .logo = true};
constexpr Modifiers kCtrlShift{.shift = true, .ctrl = true, .alt = false, .logo = false};

PhysicalKey named(std::string_view code) {
  return PhysicalKey{code, std::nullopt};
}

TEST(KeyboardHookTest, TheCaptureTakesTheDesktopsCombinationsAndLeavesEveryOtherKey) {
  struct Case {
    std::string_view code;
    Modifiers held;
    bool taken;
  };
  for (const Case& c : std::vector<Case>{
           {"MetaLeft", kNone, true},
           {"MetaRight", kNone, true},
           {"KeyA", kLogo, true},
           {"ShiftLeft", kLogo, true},
           {"Tab", kAlt, true},
           {"F4", kAlt, true},
           {"Escape", kAlt, true},
           {"Escape", kCtrlShift, true},
           {"Tab", kNone, false},
           {"F4", kNone, false},
           {"Escape", kNone, false},
           {"Escape", kShift, false},
           {"F4", kCtrl, false},
           {"Tab", kCtrl, false},
           {"AltLeft", kAlt, false},
           {"ControlLeft", kCtrl, false},
           {"KeyQ", kAlt, false},
           {"F11", kNone, false},
       }) {
    EXPECT_EQ(capture_takes_key(named(c.code), c.held), c.taken) << c.code;
  }
}

TEST(KeyboardHookTest, TakenKeysWaitWithTheCodesTheWindowPathWouldSend) {
  KeyboardHook hook([] { return success(); });
  EXPECT_FALSE(hook.offer(named("MetaLeft"), true, kNone, false)) << "capture off";
  hook.set_capture(true);
  EXPECT_TRUE(hook.offer(named("MetaLeft"), true, kLogo, false));
  EXPECT_TRUE(hook.offer(named("ArrowUp"), true, kLogo, false));
  EXPECT_TRUE(hook.offer(named("ArrowUp"), false, kLogo, false));
  EXPECT_TRUE(hook.offer(named("MetaLeft"), false, kNone, false));
  EXPECT_FALSE(hook.offer(named("KeyA"), true, kNone, false));
  // With the swap, the Windows keys go as Ctrl, as they would from the window.
  EXPECT_TRUE(hook.offer(named("MetaRight"), true, kLogo, true));
  EXPECT_THAT(
      hook.take_captured_keys(),
      ElementsAre(CapturedKey{0xE05B, true}, CapturedKey{0xE048, true}, CapturedKey{0xE048, false},
                  CapturedKey{0xE05B, false}, CapturedKey{0xE01D, true}));
  EXPECT_TRUE(hook.take_captured_keys().empty());

  // A burst before the window drains it: the first 256 wait, the rest are taken and lost.
  for (int i = 0; i < 300; ++i)
    EXPECT_TRUE(hook.offer(named("Tab"), i % 2 == 0, kAlt, false));
  EXPECT_EQ(hook.take_captured_keys().size(), KeyboardHook::kQueueLimit);
  hook.set_capture(false);
  EXPECT_FALSE(hook.offer(named("Tab"), true, kAlt, false));
}

TEST(KeyboardHookTest, InstalledOnceAtTheFirstCaptureAndAFailureIsNotTriedAgain) {
  log::Capture log;
  int installs = 0;
  KeyboardHook hook([&] {
    ++installs;
    return success();
  });
  EXPECT_FALSE(hook.installed()) << "not before the first capture";
  hook.set_capture(true);
  hook.set_capture(false);
  hook.set_capture(true);
  EXPECT_EQ(installs, 1);
  EXPECT_TRUE(hook.installed());
  const auto installed = log.with_message("input capture: low-level keyboard hook installed");
  ASSERT_EQ(installed.size(), 1u);
  EXPECT_EQ(installed[0].target, "vesk_client::capture::imp");

  int attempts = 0;
  KeyboardHook refused([&] {
    ++attempts;
    return Status(Error("no grab here"));
  });
  refused.set_capture(true);
  refused.set_capture(true);
  EXPECT_EQ(attempts, 1);
  EXPECT_FALSE(refused.installed());
  EXPECT_FALSE(refused.offer(named("MetaLeft"), true, kLogo, false)) << "every key passes on";
  const auto warned = log.with_message(
      "input capture: keyboard hook unavailable (no grab here); Alt+Tab and the Windows key will "
      "act on this machine instead of the host");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, log::Level::Warn);
}

}  // namespace
}  // namespace tavren::client
