/*
 * Checks when the viewer takes keys away from the desktop: entering full screen confines the
 * pointer, grabs the keyboard and turns the hook's capture on, and leaving undoes it. The tests
 * drive the fixture's app with window events, then read the fake windows, the hook and the inputs
 * queued for the host. Captured keys wait in the hook until the app collects them, so the order of
 * presses, redraws and leaving decides what the host sees.
 */
#include <SDL_scancode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "client/window/app/input_capture.hpp"
#include "client/window/app/viewer_handlers.hpp"
#include "client/window/tests/viewer_handlers_fixture.hpp"

namespace tavren::client {
namespace {

using ::testing::ElementsAre;
using testing::FakeWindow;
using ::testing::IsEmpty;
using testing::key;
using testing::ViewerHandlersTest;

class InputCaptureTest : public ViewerHandlersTest {
 protected:
  // The index is a place in the app's list of screen windows, not the host's monitor id: window
  // 900, added for monitor 1, is monitor(0).
  FakeWindow& monitor(size_t index) {
    return static_cast<FakeWindow&>(*app_->monitors()[index].window);
  }
};

TEST_F(InputCaptureTest, FullScreenHidesTheBarHoldsThePointerAndTheKeyboardAndGivesThemBack) {
  enter_full_screen();
  EXPECT_TRUE(main_window().fullscreen);
  EXPECT_FALSE(main_window().menu_bar_visible);
  EXPECT_TRUE(main_window().confined);
  EXPECT_TRUE(main_window().keyboard_grabbed);
  EXPECT_TRUE(hook_.capture_on());

  press(SDL_SCANCODE_F11);
  EXPECT_FALSE(main_window().fullscreen);
  EXPECT_TRUE(main_window().menu_bar_visible);
  EXPECT_FALSE(main_window().confined);
  EXPECT_FALSE(main_window().keyboard_grabbed);
  EXPECT_FALSE(hook_.capture_on());
}

TEST_F(InputCaptureTest, ARefusedConfinementOrBarIsWarnedAboutAndTheCaptureStillHappens) {
  resumed_app();
  // Both refusals must be set before F11, since the calls they refuse are made on entering full
  // screen.
  main_window().refuse_confine = true;
  main_window().refuse_menu_bar_visibility = true;
  press(SDL_SCANCODE_F11);
  EXPECT_TRUE(main_window().fullscreen);
  EXPECT_TRUE(hook_.capture_on());
  EXPECT_TRUE(main_window().keyboard_grabbed);
  const auto confine = log_.with_message(
      "input capture: cursor confine unavailable (the pointer cannot be confined here)");
  ASSERT_EQ(confine.size(), 1u);
  EXPECT_EQ(confine[0].level, log::Level::Warn);
  EXPECT_EQ(log_.with_message("menu bar visibility: the bar stays as it is here").size(), 1u);
}

TEST_F(InputCaptureTest, TakenKeysReachTheHostWithTheWindowPathsCodesInTheOrderPressed) {
  enter_full_screen();
  prefs_.store(Pref::SwapCtrlMeta, kCellOff);
  // Super, then Alt+Tab: Alt goes by the window, Tab by the capture, in that order.
  chord({SDL_SCANCODE_LGUI});
  release(SDL_SCANCODE_LGUI);
  hold({});
  chord({SDL_SCANCODE_LALT, SDL_SCANCODE_TAB});
  release(SDL_SCANCODE_TAB);
  hold({});
  release(SDL_SCANCODE_LALT);
  // Ctrl+Esc with the swap on: Ctrl goes as the Windows key either way.
  prefs_.store(Pref::SwapCtrlMeta, kCellOn);
  chord({SDL_SCANCODE_LCTRL, SDL_SCANCODE_ESCAPE});
  release(SDL_SCANCODE_ESCAPE);
  // Esc is followed by no key through the window, so this redraw is what collects it.
  redraw();
  // 0xE05B comes from the logo key with the swap off, then from Ctrl with it on. That second one
  // has no release because Ctrl is never let go.
  EXPECT_THAT(inputs(), ElementsAre(key(0xE05B, true), key(0xE05B, false), key(0x38, true),
                                    key(0x0F, true), key(0x0F, false), key(0x38, false),
                                    key(0xE05B, true), key(0x01, true), key(0x01, false)));
  EXPECT_THAT(hook_.take_captured_keys(), IsEmpty());
}

TEST_F(InputCaptureTest, OnlyAWindowInFrontThatHoldsTheInputHasItsKeysTaken) {
  enter_full_screen();
  event(window_event::Focused{false});
  press(SDL_SCANCODE_LGUI);
  EXPECT_THAT(hook_.take_captured_keys(), IsEmpty()) << "another program is in front";
  // Coming back to the front grabs the keyboard again without another F11.
  event(window_event::Focused{true});
  EXPECT_TRUE(main_window().keyboard_grabbed);

  // A screen's window in front that is not in full screen keeps its keys.
  add_monitor_window(900, 1);
  handle_window_event(*app_, loop_, 900, window_event::Focused{true});
  press(SDL_SCANCODE_RGUI, 900);
  EXPECT_THAT(hook_.take_captured_keys(), IsEmpty());
}

TEST_F(InputCaptureTest, CaptureEndsWithTheLastWindowAndNothingItTookIsLostOrLeftDown) {
  enter_full_screen();
  add_monitor_window(900, 1);
  press(SDL_SCANCODE_F11, 900);
  EXPECT_TRUE(monitor(0).keyboard_grabbed);
  // The main window leaves; the screen's window still holds the input.
  press(SDL_SCANCODE_F11);
  EXPECT_TRUE(hook_.capture_on());
  EXPECT_FALSE(main_window().keyboard_grabbed);

  handle_window_event(*app_, loop_, 900, window_event::Focused{true});
  hold({.shift = false, .ctrl = false, .alt = true, .logo = false});
  // With Alt held, Tab and F4 are taken by the capture and wait in the hook, so emptying the
  // inputs below does not drop them.
  press(SDL_SCANCODE_TAB, 900);
  press(SDL_SCANCODE_F4, 900);
  release(SDL_SCANCODE_F4, 900);
  (void)inputs();
  // Leaving before any redraw: the waiting keys go, then Tab, still down, is released.
  hold({});
  press(SDL_SCANCODE_F11, 900);
  EXPECT_FALSE(hook_.capture_on());
  EXPECT_FALSE(monitor(0).fullscreen);
  EXPECT_THAT(inputs(),
              ElementsAre(key(0x0F, true), key(0x3E, true), key(0x3E, false), key(0x0F, false)));
}

}  // namespace
}  // namespace tavren::client
