/*
 * Injects key strokes with SendInput and checks what the system-wide keyboard hook reports: key
 * codes, press or release, held modifiers, and that a key the callback takes is kept from the rest
 * of the system. The callback files events in a SeenKeys on the hook's thread, while the test's
 * thread polls that store through wait_until before it asserts. The store is declared before the
 * hook that writes to it, so it outlives that hook.
 */
#include "platform/keyboard_hook.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "support/result_matchers.hpp"
#include "support/wait_until.hpp"

namespace tavren::platform {
namespace {

using namespace std::chrono_literals;
using tavren::testing::IsOk;
using tavren::testing::wait_until;

struct Seen {
  HookedKey key;
  HookedKeyContext context;
};

// What the hook thread reports, for the test's thread to look at.
class SeenKeys {
 public:
  void add(const HookedKey& key, const HookedKeyContext& context) {
    const std::lock_guard lock(mutex_);
    seen_.push_back({key, context});
  }
  // Filters by key, so unrelated strokes on the machine don't upset the counts. It returns copies
  // in order of arrival: a reference into seen_ could dangle once the hook thread's next push_back
  // reallocates.
  std::vector<Seen> of(uint32_t virtual_key) {
    const std::lock_guard lock(mutex_);
    std::vector<Seen> matching;
    for (const Seen& seen : seen_)
      if (seen.key.virtual_key == virtual_key) matching.push_back(seen);
    return matching;
  }

 private:
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

void inject(WORD virtual_key, WORD scan_code, bool up, bool extended = false) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtual_key;
  input.ki.wScan = scan_code;
  input.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (extended ? KEYEVENTF_EXTENDEDKEY : 0);
  ASSERT_EQ(::SendInput(1, &input, sizeof input), 1u);
}

bool held(int virtual_key) {
  // The high bit is the key's state now; the low bit, about earlier presses, is masked off.
  return (::GetAsyncKeyState(virtual_key) & 0x8000) != 0;
}

TEST(SystemKeyboardHook, InjectedKeysReachTheHookThreadWithTheirCodes) {
  SeenKeys seen;
  auto hook = install_system_keyboard_hook([&](const HookedKey& key, const HookedKeyContext& at) {
    seen.add(key, at);
    // True takes the key, so F13 is swallowed while the arrow is passed on.
    return key.virtual_key == VK_F13;
  });
  ASSERT_THAT(hook, IsOk());

  inject(VK_RIGHT, 0x4D, false, true);
  inject(VK_RIGHT, 0x4D, true, true);
  inject(VK_F13, 0x64, false);
  ASSERT_TRUE(wait_until([&] { return seen.of(VK_F13).size() == 1; }, 30s));
  // Taken, it never went down for anyone.
  EXPECT_FALSE(held(VK_F13));
  inject(VK_F13, 0x64, true);
  ASSERT_TRUE(wait_until([&] { return seen.of(VK_F13).size() == 2; }, 30s));

  // The arrow was injected before F13, so with both F13 events recorded its own two need no
  // separate wait.
  const auto arrow = seen.of(VK_RIGHT);
  ASSERT_EQ(arrow.size(), 2u);
  EXPECT_EQ(arrow[0].key.scan_code, 0x4Du);
  EXPECT_TRUE(arrow[0].key.extended);
  EXPECT_TRUE(arrow[0].key.pressed);
  EXPECT_FALSE(arrow[1].key.pressed);
  const auto f13 = seen.of(VK_F13);
  EXPECT_EQ(f13[0].key.scan_code, 0x64u);
  EXPECT_FALSE(f13[0].key.extended);
  EXPECT_TRUE(f13[0].key.pressed);
  EXPECT_FALSE(f13[1].key.pressed);
  // The test has no window, so none of this process's is in front.
  EXPECT_FALSE(f13[0].context.own_window_in_front);
}

TEST(SystemKeyboardHook, TheContextHoldsTheModifiersDownAndTheHookGoesWithItsOwner) {
  SeenKeys seen;
  auto hook = install_system_keyboard_hook([&](const HookedKey& key, const HookedKeyContext& at) {
    seen.add(key, at);
    return false;
  });
  ASSERT_THAT(hook, IsOk());
  // Alt is down around the first Tab stroke and up before the second, so Tab events 0 and 1 carry
  // it and event 2 does not.
  inject(VK_LMENU, 0x38, false);
  inject(VK_TAB, 0x0F, false);
  inject(VK_TAB, 0x0F, true);
  inject(VK_LMENU, 0x38, true);
  inject(VK_TAB, 0x0F, false);
  inject(VK_TAB, 0x0F, true);
  ASSERT_TRUE(wait_until([&] { return seen.of(VK_TAB).size() == 4; }, 30s));
  const auto tab = seen.of(VK_TAB);
  EXPECT_TRUE(tab[0].context.alt);
  EXPECT_TRUE(tab[1].context.alt);
  EXPECT_FALSE(tab[2].context.alt);
  EXPECT_FALSE(tab[0].context.ctrl);
  EXPECT_FALSE(tab[0].context.left_windows);

  hook->reset();
  inject(VK_TAB, 0x0F, false);
  inject(VK_TAB, 0x0F, true);
  // A second hook sees the keys, so they have gone through the system.
  SeenKeys later;
  auto second = install_system_keyboard_hook([&](const HookedKey& key, const HookedKeyContext& at) {
    later.add(key, at);
    return false;
  });
  ASSERT_THAT(second, IsOk());
  inject(VK_F14, 0x65, false);
  inject(VK_F14, 0x65, true);
  ASSERT_TRUE(wait_until([&] { return later.of(VK_F14).size() == 2; }, 30s));
  // Still the four from before the reset; had the old hook lived on, the later Tab stroke would
  // have made six.
  EXPECT_EQ(seen.of(VK_TAB).size(), 4u);
  EXPECT_TRUE(seen.of(VK_F14).empty());
}

}  // namespace
}  // namespace tavren::platform
