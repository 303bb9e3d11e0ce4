#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "client/input/keyboard_hook.hpp"
#include "client/input/tests/stand_in_hook.hpp"
#include "env/log.hpp"

namespace tavren::client {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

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
  KeyboardHook hook([] { return success(); }, testing::no_system_hook());
  EXPECT_FALSE(hook.offer(named("MetaLeft"), true, false, kNone, false)) << "capture off";
  hook.set_capture(true);
  EXPECT_TRUE(hook.offer(named("MetaLeft"), true, false, kLogo, false));
  EXPECT_TRUE(hook.offer(named("ArrowUp"), true, false, kLogo, false));
  EXPECT_TRUE(hook.offer(named("ArrowUp"), false, false, kLogo, false));
  EXPECT_TRUE(hook.offer(named("MetaLeft"), false, false, kNone, false));
  EXPECT_FALSE(hook.offer(named("KeyA"), true, false, kNone, false));
  // With the swap, the Windows keys go as Ctrl, as they would from the window.
  EXPECT_TRUE(hook.offer(named("MetaRight"), true, false, kLogo, true));
  EXPECT_THAT(
      hook.take_captured_keys(),
      ElementsAre(CapturedKey{0xE05B, true}, CapturedKey{0xE048, true}, CapturedKey{0xE048, false},
                  CapturedKey{0xE05B, false}, CapturedKey{0xE01D, true}));
  EXPECT_TRUE(hook.take_captured_keys().empty());
  hook.set_capture(false);
  EXPECT_FALSE(hook.offer(named("Tab"), true, false, kAlt, false));
}

// One key event offered to the hook, or (no code) the window's redraw taking what waits.
struct Stroke {
  std::string_view code;
  bool pressed = false;
  bool repeat = false;
  Modifiers held{};
};
using Strokes = std::vector<Stroke>;

Strokes operator+(Strokes first, const Strokes& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}
Strokes press(std::string_view code, Modifiers held = kNone) {
  return {{code, true, false, held}};
}
Strokes release(std::string_view code, Modifiers held = kNone) {
  return {{code, false, false, held}};
}
Strokes repeats(std::string_view code, Modifiers held, int count) {
  return Strokes(size_t(count), Stroke{code, true, true, held});
}
Strokes taps(std::string_view code, Modifiers held, int count) {
  Strokes strokes;
  for (int i = 0; i < count; ++i)
    strokes = strokes + press(code, held) + release(code, held);
  return strokes;
}
Strokes redraw() {
  return {Stroke{}};
}
// Enough to fill the queue: 128 Alt+Tab taps.
Strokes filled() {
  return taps("Tab", kAlt, int(KeyboardHook::kQueueLimit / 2));
}

constexpr uint32_t kTab = 0x0F, kF4 = 0x3E, kKeyA = 0x1E;

// The host's side of the keys sent: which are down, and releases of keys that were not.
struct HostKeys {
  std::set<uint32_t> down;
  std::vector<uint32_t> stray_releases;
  std::set<uint32_t> seen;
  size_t largest_batch = 0;

  void take(const CapturedKey& key) {
    seen.insert(key.scan_code);
    if (key.pressed) {
      down.insert(key.scan_code);
    } else if (down.erase(key.scan_code) == 0) {
      stray_releases.push_back(key.scan_code);
    }
  }
  void take(const std::vector<CapturedKey>& keys) {
    largest_batch = std::max(largest_batch, keys.size());
    for (const CapturedKey& key : keys)
      take(key);
  }
};

// The viewer's part: a key the hook leaves goes by the window, after what the hook took.
void send_stroke(KeyboardHook& hook, HostKeys& host, const Stroke& stroke) {
  if (stroke.code.empty()) {
    host.take(hook.take_captured_keys());
    return;
  }
  const PhysicalKey key = named(stroke.code);
  if (hook.offer(key, stroke.pressed, stroke.repeat, stroke.held, false)) return;
  host.take(hook.take_captured_keys());
  host.take(CapturedKey{*scan_code_for_key(key, false), stroke.pressed});
}

// Whatever the queue must lose past its bound, every key the host saw go down comes up
// there, and a key whose press was lost never reaches it.
TEST(KeyboardHookTest, PastTheBoundPressesAreLostButNoKeyStaysDownOnTheHost) {
  struct Case {
    std::string_view name;
    std::set<uint32_t> down_before;  // on the host, pressed through the window
    Strokes strokes;
    std::set<uint32_t> never_sent;
    std::vector<uint32_t> stray_releases;
  };
  const std::vector<Case> cases{
      {"a flood of taps of several keys past the bound",
       {},
       press("MetaLeft") + taps("KeyA", kLogo, 100) + taps("ArrowUp", kLogo, 100) +
           release("MetaLeft") + taps("Tab", kAlt, 150) + taps("F4", kAlt, 150) + redraw(),
       {},
       {}},
      {"a press lost takes its release with it",
       {},
       filled() + press("F4", kAlt) + release("F4", kAlt) + redraw(),
       {kF4},
       {}},
      {"repeats past the bound are lost, the key's release is not",
       {},
       press("MetaLeft") + press("KeyA", kLogo) + repeats("KeyA", kLogo, 300) +
           release("KeyA", kLogo) + release("MetaLeft") + redraw(),
       {},
       {}},
      {"the repeats of a lost press are lost with it, also once there is room",
       {},
       filled() + press("F4", kAlt) + repeats("F4", kAlt, 3) + redraw() + repeats("F4", kAlt, 3) +
           release("F4", kAlt) + redraw(),
       {kF4},
       {}},
      {"keys pressed through the capture before the flood come up after it",
       {},
       press("MetaLeft") + press("ArrowUp", kLogo) + redraw() + taps("KeyA", kLogo, 200) +
           release("ArrowUp", kLogo) + release("MetaLeft") + redraw(),
       {},
       {}},
      {"a key pressed through the window before the flood comes up after it",
       {kTab},
       taps("F4", kAlt, 150) + release("Tab", kAlt) + redraw(),
       {},
       {}},
      {"a release past the bound waits once",
       {kKeyA},
       filled() + release("KeyA", kLogo) + release("KeyA", kLogo) + redraw(),
       {},
       {}},
      // Its release by the window is one the host can do without; the key's next stroke
      // is whole.
      {"a lost press that comes up through the window is forgotten",
       {},
       filled() + press("Tab", kAlt) + release("Tab") + press("Tab") + release("Tab", kAlt) +
           redraw(),
       {},
       {kTab}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyboardHook hook([] { return success(); }, testing::no_system_hook());
    hook.set_capture(true);
    HostKeys host;
    host.down = c.down_before;
    std::set<std::string_view> keys;
    for (const Stroke& stroke : c.strokes) {
      if (!stroke.code.empty()) keys.insert(stroke.code);
      send_stroke(hook, host, stroke);
    }
    EXPECT_THAT(host.down, IsEmpty());
    EXPECT_EQ(host.stray_releases, c.stray_releases);
    for (const uint32_t code : c.never_sent)
      EXPECT_FALSE(host.seen.contains(code)) << std::hex << code;
    // Beyond the bound, only one release of each key.
    EXPECT_LE(host.largest_batch, KeyboardHook::kQueueLimit + keys.size());
  }
}

TEST(KeyboardHookTest, InstalledOnceAtTheFirstCaptureAndAFailureIsNotTriedAgain) {
  log::Capture log;
  int installs = 0;
  KeyboardHook hook(
      [&] {
        ++installs;
        return success();
      },
      testing::no_system_hook());
  EXPECT_FALSE(hook.installed()) << "not before the first capture";
  hook.set_capture(true);
  hook.set_capture(false);
  hook.set_capture(true);
  EXPECT_EQ(installs, 1);
  EXPECT_TRUE(hook.installed());
  EXPECT_TRUE(hook.windows_grab_keyboard()) << "the stand-in needs the window's grab";
  const auto installed = log.with_message("input capture: low-level keyboard hook installed");
  ASSERT_EQ(installed.size(), 1u);
  EXPECT_EQ(installed[0].target, "vesk_client::capture::imp");

  int attempts = 0;
  KeyboardHook refused(
      [&] {
        ++attempts;
        return Status(Error("no grab here"));
      },
      testing::no_system_hook());
  refused.set_capture(true);
  refused.set_capture(true);
  EXPECT_EQ(attempts, 1);
  EXPECT_FALSE(refused.installed());
  EXPECT_FALSE(refused.offer(named("MetaLeft"), true, false, kLogo, false))
      << "every key passes on";
  const auto warned = log.with_message(
      "input capture: keyboard hook unavailable (no grab here); Alt+Tab and the Windows key will "
      "act on this machine instead of the host");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, log::Level::Warn);
}

// A system hook the test drives: what it hands the stage, as the system's thread would.
class ScriptedSystemHook {
 public:
  KeyboardHook::SystemHookInstaller installer() {
    return
        [this](
            platform::KeyDecider decide) -> Result<std::unique_ptr<platform::SystemKeyboardHook>> {
          ++installs;
          decide_ = std::move(decide);
          return std::make_unique<platform::SystemKeyboardHook>();
        };
  }
  // A key by its set-1 code, the 0xE0 prefix as the system's extended flag.
  bool key(uint32_t code, bool pressed, platform::HookedKeyContext context) {
    return decide_({code & 0xFF, (code & 0xE000) != 0, 0, pressed}, context);
  }
  int installs = 0;

 private:
  platform::KeyDecider decide_;
};

constexpr platform::HookedKeyContext kInFront{.own_window_in_front = true};
constexpr platform::HookedKeyContext kWindowsHeld{.left_windows = true,
                                                  .own_window_in_front = true};
constexpr platform::HookedKeyContext kAltHeld{.alt = true, .own_window_in_front = true};

TEST(KeyboardHookTest, TheSystemsHookFeedsTheStageWithExtendedCodesAndTheSwap) {
  ScriptedSystemHook system;
  int stand_in = 0;
  KeyboardHook hook(
      [&] {
        ++stand_in;
        return success();
      },
      system.installer());
  hook.set_capture(true);
  hook.set_capture(true);
  EXPECT_EQ(system.installs, 1);
  EXPECT_EQ(stand_in, 0) << "the window system's stand-in is not needed";
  EXPECT_TRUE(hook.installed());
  EXPECT_FALSE(hook.windows_grab_keyboard());

  EXPECT_TRUE(system.key(0xE05B, true, kInFront));
  EXPECT_TRUE(system.key(0xE048, true, kWindowsHeld));
  EXPECT_TRUE(system.key(0xE048, false, kWindowsHeld));
  EXPECT_TRUE(system.key(0xE05B, false, kInFront));
  EXPECT_TRUE(system.key(0x0F, true, kAltHeld));
  EXPECT_FALSE(system.key(0x0F, true, kInFront)) << "Tab alone";
  // The window path is not looked at: the system's hook saw the key before the window.
  EXPECT_FALSE(hook.offer(named("MetaLeft"), true, false, kLogo, false));
  EXPECT_THAT(
      hook.take_captured_keys_before(0x0F, true),
      ElementsAre(CapturedKey{0xE05B, true}, CapturedKey{0xE048, true}, CapturedKey{0xE048, false},
                  CapturedKey{0xE05B, false}, CapturedKey{0x0F, true}));
  hook.set_swap_ctrl_meta(true);
  EXPECT_TRUE(system.key(0xE05C, true, kInFront));
  EXPECT_THAT(hook.take_captured_keys(), ElementsAre(CapturedKey{0xE01D, true}));
}

// The keys the system's hook passes on reach the host from the window, later than the hook
// takes the next ones: those wait for them. A release whose press the hook took is the hook's
// too, whatever is held then, since the window never saw that key go down.
TEST(KeyboardHookTest, TheSystemsHookKeepsTheWindowsKeysInOrderAndTakesTheReleasesOfItsPresses) {
  ScriptedSystemHook system;
  KeyboardHook hook([] { return success(); }, system.installer());
  hook.set_capture(true);
  EXPECT_FALSE(system.key(0x38, true, kInFront)) << "Alt goes to the window";
  EXPECT_TRUE(system.key(0x0F, true, kAltHeld));
  EXPECT_THAT(hook.take_captured_keys(), IsEmpty()) << "Tab waits for the window's Alt";
  EXPECT_THAT(hook.take_captured_keys_before(0x38, true), IsEmpty());
  EXPECT_THAT(hook.take_captured_keys(), ElementsAre(CapturedKey{0x0F, true}));

  EXPECT_FALSE(system.key(0x38, false, kAltHeld));
  EXPECT_TRUE(system.key(0x0F, false, kInFront)) << "Tab released after Alt";
  EXPECT_FALSE(system.key(0x0F, false, kInFront)) << "a second release is the window's";
  EXPECT_THAT(hook.take_captured_keys_before(0x38, false), IsEmpty());
  EXPECT_THAT(hook.take_captured_keys_before(0x0F, false), ElementsAre(CapturedKey{0x0F, false}));

  // A passed key that its window drops holds the keys after it back for one take only.
  EXPECT_FALSE(system.key(0x1E, true, kInFront));
  EXPECT_TRUE(system.key(0xE05B, true, kInFront));
  EXPECT_THAT(hook.take_captured_keys(), IsEmpty());
  EXPECT_THAT(hook.take_captured_keys(), ElementsAre(CapturedKey{0xE05B, true}));
  // Nor does one wait past the capture's end, when the rest go to the host at once.
  EXPECT_FALSE(system.key(0x1E, false, kInFront));
  EXPECT_TRUE(system.key(0xE05B, false, kInFront));
  hook.set_capture(false);
  EXPECT_THAT(hook.take_captured_keys(), ElementsAre(CapturedKey{0xE05B, false}));
}

TEST(KeyboardHookTest, TheSystemsHookTakesNothingWhileNoViewerWindowIsInFront) {
  ScriptedSystemHook system;
  KeyboardHook hook([] { return success(); }, system.installer());
  hook.set_capture(true);
  constexpr platform::HookedKeyContext kElsewhere{.left_windows = true};
  EXPECT_FALSE(system.key(0xE05B, true, kElsewhere));
  EXPECT_FALSE(system.key(0x1E, true, kElsewhere));
  EXPECT_THAT(hook.take_captured_keys(), IsEmpty());
  hook.set_capture(false);
  EXPECT_FALSE(system.key(0xE05B, true, kInFront)) << "capture off";
}

TEST(KeyboardHookTest, TheSystemsRepeatsPastTheBoundLoseNoReleaseAndLeaveNothingDown) {
  ScriptedSystemHook system;
  KeyboardHook hook([] { return success(); }, system.installer());
  hook.set_capture(true);
  // Windows held: every key is taken; the system reports a held key's repeats as presses.
  for (size_t i = 0; i < KeyboardHook::kQueueLimit; ++i)
    system.key(0x1E, true, kWindowsHeld);
  EXPECT_TRUE(system.key(0x30, true, kWindowsHeld)) << "past the bound, still taken";
  EXPECT_TRUE(system.key(0x30, true, kWindowsHeld));
  EXPECT_TRUE(system.key(0x30, false, kWindowsHeld));
  EXPECT_TRUE(system.key(0x1E, false, kWindowsHeld));
  const auto keys = hook.take_captured_keys();
  ASSERT_EQ(keys.size(), KeyboardHook::kQueueLimit + 1);
  // The A key's repeats waited and its release came; B never went down, so neither did it up.
  EXPECT_EQ(keys.back(), (CapturedKey{0x1E, false}));
  EXPECT_EQ(std::count(keys.begin(), keys.end(), CapturedKey{0x30, false}), 0);
}

}  // namespace
}  // namespace tavren::client
