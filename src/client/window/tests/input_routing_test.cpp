/*
 * Checks what becomes of keys, pointer moves, wheel steps, buttons and clipboard text once they
 * enter the viewer: some act here as shortcuts, others go to the host as input events. The tests
 * feed the fixture's app and compare inputs(), which hands over what was queued since its last
 * call. The press and chord helpers send real key events, while hold sets the modifier state alone
 * and queues nothing. Held keys, modifiers and the swap carry over from one step of a test to the
 * next.
 */
#include <SDL_mouse.h>
#include <SDL_scancode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/input/key_mapping.hpp"
#include "client/window/app/input_capture.hpp"
#include "client/window/app/key_routing.hpp"
#include "client/window/app/shortcut_actions.hpp"
#include "client/window/app/viewer_actions.hpp"
#include "client/window/tests/viewer_handlers_fixture.hpp"

namespace tavren::client {
namespace {

using protocol::InputEvent;
using protocol::MouseButton;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::key;
using testing::ViewerHandlersTest;
namespace input = protocol::input;

// The expected event for a position already scaled to 0 to 65535 across the picture; monitor 0 is
// what the main window sends.
InputEvent move(uint16_t x, uint16_t y, uint16_t monitor = 0) {
  return InputEvent{input::PointerMove{x, y, monitor}};
}

class InputRoutingTest : public ViewerHandlersTest {
 protected:
  // A picture of this size in the main window, whose surface is 1280 × 720.
  void show_video(uint32_t width, uint32_t height) {
    // The frame has no pixel data: the pointer mapping needs just its width and height, and they
    // are known to the presenter only once a frame has been presented.
    ASSERT_TRUE(main_presenter()
                    .present_frame(media::DecodedFrame{media::CpuFrame{
                                       {}, 0, width, height, media::PixelFormat::Bgra8}},
                                   {}, ExtraDrawing{})
                    .ok());
  }
};

TEST_F(InputRoutingTest, TypedKeysReachTheHostAsSetOneScanCodesWithTheSwapAppliedBothWays) {
  resumed_app();
  // The up arrow and keypad 8 share the code 0x48 and differ by the 0xE0 prefix alone, so a lost
  // prefix would show here.
  for (const SDL_Scancode code : {SDL_SCANCODE_A, SDL_SCANCODE_UP, SDL_SCANCODE_KP_8,
                                  SDL_SCANCODE_LCTRL, SDL_SCANCODE_LGUI, SDL_SCANCODE_LALT}) {
    press(code);
    release(code);
  }
  EXPECT_THAT(inputs(), ElementsAre(key(0x1E, true), key(0x1E, false), key(0xE048, true),
                                    key(0xE048, false), key(0x48, true), key(0x48, false),
                                    key(0x1D, true), key(0x1D, false), key(0xE05B, true),
                                    key(0xE05B, false), key(0x38, true), key(0x38, false)));

  app_->setters().set_swap_ctrl_meta(true);
  for (const SDL_Scancode code :
       {SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL, SDL_SCANCODE_LGUI, SDL_SCANCODE_RGUI}) {
    press(code);
    release(code);
  }
  // The swap keeps the side: left Ctrl becomes the left Windows key and right Ctrl the right one,
  // and the same holds the other way round.
  EXPECT_THAT(inputs(), ElementsAre(key(0xE05B, true), key(0xE05B, false), key(0xE05C, true),
                                    key(0xE05C, false), key(0x1D, true), key(0x1D, false),
                                    key(0xE01D, true), key(0xE01D, false)));
}

TEST_F(InputRoutingTest, ShortcutsActHereAndOnlyTheirReleasesReachTheHost) {
  resumed_app();
  const VolumeCell volume = new_volume_cell();
  volume->store(120);
  session_->volume.replace(volume);

  chord({SDL_SCANCODE_LCTRL, SDL_SCANCODE_LALT});
  // Three presses take the volume from 120 to 150, so one step is 10.
  press(SDL_SCANCODE_UP);
  press(SDL_SCANCODE_UP);  // held: each repeated press steps again
  press(SDL_SCANCODE_UP);
  release(SDL_SCANCODE_UP);
  EXPECT_EQ(volume->load(), 150u);
  press(SDL_SCANCODE_M);
  release(SDL_SCANCODE_M);
  EXPECT_TRUE(app_->sound().muted());
  EXPECT_TRUE(app_->menu_bar().items()->mute.is_checked());
  press(SDL_SCANCODE_END);
  press(SDL_SCANCODE_H);
  press(SDL_SCANCODE_N);
  EXPECT_TRUE(app_->overlay().help_visible());
  EXPECT_TRUE(app_->overlay().stats_visible());
  EXPECT_TRUE(app_->menu_bar().items()->network_stats.is_checked());

  // The presses of Up and M stayed here, yet their releases go on. End sends one CtrlAltDel event
  // in place of its own key, and H and N leave no trace because they are not released in this
  // test.
  EXPECT_THAT(inputs(), ElementsAre(key(0x1D, true), key(0x38, true), key(0xE048, false),
                                    key(0x32, false), InputEvent{input::CtrlAltDel{}}));
  EXPECT_EQ(log_.with_message("ctrl+alt+end: sending Ctrl+Alt+Del to the host").size(), 1u);
  // Help takes the place of the statistics, which come back when it goes.
  app_->overlay().set_stats_lines({"a statistics line"});
  // Both texts are switched on at this point, and the help lines win.
  EXPECT_EQ(app_->overlay().main_lines(now_), shortcut_help_lines());
  press(SDL_SCANCODE_H);
  EXPECT_THAT(app_->overlay().main_lines(now_), ElementsAre("a statistics line"));
}

TEST_F(InputRoutingTest, CombinationsThatAreNotShortcutsGoToTheHost) {
  resumed_app();
  hold({.shift = false, .ctrl = true, .alt = false, .logo = false});
  press(SDL_SCANCODE_N);
  hold({.shift = false, .ctrl = false, .alt = true, .logo = false});
  press(SDL_SCANCODE_N);
  // AltGr leaves Alt unset: Ctrl with AltGr+N types a character on the host.
  hold({.shift = false, .ctrl = true, .alt = false, .logo = false});
  press(SDL_SCANCODE_N);
  // Not in full screen, Ctrl+Alt+Shift+Q is the host's.
  hold({.shift = true, .ctrl = true, .alt = true, .logo = false});
  press(SDL_SCANCODE_Q);
  // Four presses and no releases, since the test lets none of the keys go; hold adds no modifier
  // codes of its own.
  EXPECT_THAT(inputs(),
              ElementsAre(key(0x31, true), key(0x31, true), key(0x31, true), key(0x10, true)));
  EXPECT_FALSE(app_->overlay().stats_visible());
}

TEST_F(InputRoutingTest, StatisticsNeedASession) {
  // This app has no session, so there are no figures for the shortcut to show.
  make_app(false);
  handle_resumed(*app_, loop_);
  // Shift held as well does not keep Ctrl+Alt+N from being taken as the statistics shortcut.
  hold({.shift = true, .ctrl = true, .alt = true, .logo = false});
  press(SDL_SCANCODE_N);
  EXPECT_FALSE(app_->overlay().stats_visible());
  EXPECT_EQ(log_.with_message("ctrl+alt+n: no statistics for this session, so there is" +
                              std::string(26, ' ') + "nothing to show")
                .size(),
            1u);
}

TEST_F(InputRoutingTest, FullScreenKeysInTheMainWindowAndInAScreensOwnWindow) {
  resumed_app();
  add_monitor_window(900, 1);
  // F11 toggles with Shift held too.
  hold({.shift = true, .ctrl = false, .alt = false, .logo = false});
  press(SDL_SCANCODE_F11);
  EXPECT_TRUE(main_window().fullscreen);
  EXPECT_TRUE(main_window().confined);
  EXPECT_TRUE(hook_.capture_on());
  release(SDL_SCANCODE_F11);
  EXPECT_EQ(log_.with_message("f11: toggling fullscreen")[0].field("monitor"), "1920x1080");
  EXPECT_EQ(log_.with_message("f11: after toggle")[0].field("now_fullscreen"), "true");

  // A screen's own window toggles alone.
  auto& second = static_cast<testing::FakeWindow&>(*app_->monitors()[0].window);
  press(SDL_SCANCODE_F11, 900);
  EXPECT_TRUE(second.fullscreen);
  // The field tells the state being entered: the window was not in full screen before this press.
  EXPECT_EQ(log_.with_message("f11: toggling this screen's window")[0].field("fullscreen"), "true");

  // Ctrl+Alt+Shift+Q takes every window out of full screen; only the modifiers and the
  // release of Q reach the host.
  chord({SDL_SCANCODE_LCTRL, SDL_SCANCODE_LALT, SDL_SCANCODE_LSHIFT});
  press(SDL_SCANCODE_Q);
  release(SDL_SCANCODE_Q);
  EXPECT_FALSE(main_window().fullscreen);
  EXPECT_FALSE(main_window().confined);
  EXPECT_FALSE(second.fullscreen);
  EXPECT_FALSE(hook_.capture_on());
  // The log names the host's monitor id, 1, although this window is the first in the app's list.
  EXPECT_EQ(log_.with_message("ctrl+alt+shift+q: and this screen")[0].field("monitor"), "1");
  // Nothing was collected earlier in this test, so the list starts with the F11 release from the
  // main window. Its press was used here and does not appear.
  const std::vector<InputEvent> sent = inputs();
  EXPECT_EQ(sent.front(), key(0x57, false));
  // The three modifiers follow the F11 release in the order chord pressed them. What lies between
  // them and the last event is left open, except that no press of Q may be there.
  EXPECT_THAT(std::vector(sent.begin() + 1, sent.begin() + 4),
              ElementsAre(key(0x1D, true), key(0x38, true), key(0x2A, true)));
  EXPECT_EQ(sent.back(), key(0x10, false));
  EXPECT_EQ(std::count(sent.begin(), sent.end(), key(0x10, true)), 0);
}

TEST_F(InputRoutingTest, NoKeyStaysDownOnTheHostWhenTheWindowLosesTheFocusOrCaptureEnds) {
  resumed_app();
  add_monitor_window(900, 1);
  press(SDL_SCANCODE_LCTRL);
  press(SDL_SCANCODE_A);
  release(SDL_SCANCODE_A);
  // B goes down through the screen's window and Ctrl through the main one, so the two lists of
  // held keys can be told apart.
  press(SDL_SCANCODE_B, 900);
  (void)inputs();
  event(window_event::Focused{false});
  // A was already released and B belongs to the other window, so Ctrl alone is let go.
  EXPECT_THAT(inputs(), ElementsAre(key(0x1D, false)));
  handle_window_event(*app_, loop_, 900, window_event::Focused{false});
  EXPECT_THAT(inputs(), ElementsAre(key(0x30, false)));
  event(window_event::Focused{false});
  EXPECT_THAT(inputs(), IsEmpty()) << "each release once";
}

TEST_F(InputRoutingTest, TurningTheSwapOverReleasesBothCtrlAndBothWindowsKeysFirst) {
  resumed_app();
  press(SDL_SCANCODE_LCTRL);
  // Ctrl went down as 0x1D, but once the swap is on its release goes as 0xE05B. Without the
  // releases sent at the change, 0x1D would stay down on the host.
  toggle_ctrl_meta_swap(*app_, true);
  release(SDL_SCANCODE_LCTRL);
  // The middle four releases come from the change itself, held or not; the last 0xE05B is the real
  // key coming up under the new mapping.
  EXPECT_THAT(inputs(), ElementsAre(key(0x1D, true), key(0x1D, false), key(0xE01D, false),
                                    key(0xE05B, false), key(0xE05C, false), key(0xE05B, false)));
  event(window_event::Focused{false});
  EXPECT_THAT(inputs(), IsEmpty()) << "nothing is left held";
}

TEST_F(InputRoutingTest, PointerPositionsSpanTheVideoRectangleAndClampOutsideIt) {
  resumed_app();
  show_video(640, 480);  // pillarboxed in 1280 × 720: 960 × 720 at x = 160
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{
           {160, 0}, {1119, 719}, {639.5, 359.5}, {10, 100}, {1279, 800}, {-5e9, 5e9}}) {
    event(window_event::PointerMoved{x, y});
  }
  // The scale runs from the first pixel to the last, so the divisors are 959 and 719. For x =
  // 639.5, (639.5 - 160) / 959 is one half, which rounds to 32768; for y = 100, 100 / 719 * 65535
  // rounds to 9115. Points in the side bars or beyond the window take the nearest edge.
  EXPECT_THAT(inputs(), ElementsAre(move(0, 0), move(65535, 65535), move(32768, 32768),
                                    move(0, 9115), move(65535, 65535), move(0, 65535)));

  // The move the viewer's own warp causes is not sent back; the next one is.
  app_->pointer().warped_to(400.0f, 300.0f);
  // The warp aimed at (400, 300) and the report says (401.5, 299): a small difference still counts
  // as the warp's own move. An identical second report is taken as the user's.
  event(window_event::PointerMoved{401.5, 299});
  event(window_event::PointerMoved{401.5, 299});
  EXPECT_EQ(inputs().size(), 1u);
  EXPECT_EQ(app_->pointer().cursor().warps.swallowed, 1u);

  // A screen's own window sends its monitor id.
  testing::FakePresenter& second = add_monitor_window(900, 2);
  // The picture must be presented first, as in show_video. At 1280 × 720 it leaves no bars, so x =
  // 1279 is its last column and maps to 65535.
  ASSERT_TRUE(second
                  .present_frame(media::DecodedFrame{media::CpuFrame{
                                     {}, 0, 1280, 720, media::PixelFormat::Bgra8}},
                                 {}, ExtraDrawing{})
                  .ok());
  handle_window_event(*app_, loop_, 900, window_event::PointerMoved{1279, 0});
  EXPECT_THAT(inputs(), ElementsAre(move(65535, 0, 2)));
}

TEST_F(InputRoutingTest, WheelStepsAndButtonsGoAsTheyCome) {
  resumed_app();
  event(window_event::Wheel{0, 1, false});
  event(window_event::Wheel{-0.5, -3, false});
  event(window_event::Wheel{12.9, -12.9, true});
  for (const uint8_t button :
       {SDL_BUTTON_LEFT, SDL_BUTTON_MIDDLE, SDL_BUTTON_RIGHT, SDL_BUTTON_X1, SDL_BUTTON_X2}) {
    event(window_event::Button{button, true});
  }
  // With the flag false one step is 120, so -0.5 gives -60 and -3 gives -360. With it true the
  // amounts go unscaled and are cut toward zero: 12.9 becomes 12 and -12.9 becomes -12.
  EXPECT_THAT(inputs(),
              ElementsAre(InputEvent{input::Wheel{0, 120}}, InputEvent{input::Wheel{-60, -360}},
                          InputEvent{input::Wheel{12, -12}},
                          InputEvent{input::Button{MouseButton::left(), true}},
                          InputEvent{input::Button{MouseButton::middle(), true}},
                          InputEvent{input::Button{MouseButton::right(), true}},
                          InputEvent{input::Button{MouseButton::extra_button(1), true}},
                          InputEvent{input::Button{MouseButton::extra_button(2), true}}));
}

TEST_F(InputRoutingTest, EveryScreenFullScreenPutsEachOnTheDisplayInItsPlace) {
  resumed_app();
  hold({.shift = false, .ctrl = true, .alt = true, .logo = false});
  // The host's layout is not known yet, so the shortcut logs that and changes no window.
  press(SDL_SCANCODE_F);
  EXPECT_EQ(log_.with_message("ctrl+alt+f: the host reported no monitors").size(), 1u);

  add_monitor_window(900, 1);
  add_monitor_window(901, 2);
  session_->host_monitors->replace(
      {{0, 1920, 1080, 0, 0, 60}, {1, 1920, 1080, 1920, 0, 60}, {2, 1920, 1080, 3840, 0, 60}});
  // The rectangles are given by their edges, and the second display lies to the left of the first.
  loop_.display_list = {DisplayRect{0, 0, 1920, 1080}, DisplayRect{-1920, 0, 0, 1080}};
  press(SDL_SCANCODE_F);
  auto& first = static_cast<testing::FakeWindow&>(*app_->monitors()[0].window);
  auto& third = static_cast<testing::FakeWindow&>(*app_->monitors()[1].window);
  // Screens and displays are paired from left to right, not by index: monitor 0 at x = 0 gets
  // display 1 at x = -1920, and monitor 1 gets display 0. Monitor 2 is the rightmost and finds no
  // display left.
  EXPECT_EQ(main_window().fullscreen_display, 1u);
  EXPECT_EQ(first.fullscreen_display, 0u);
  EXPECT_FALSE(third.fullscreen);
  EXPECT_TRUE(main_window().keyboard_grabbed && first.keyboard_grabbed);
  EXPECT_FALSE(third.keyboard_grabbed);
  EXPECT_TRUE(main_window().menu_bar_visible) << "not hidden by this shortcut";
  EXPECT_TRUE(main_window().confined);
  EXPECT_TRUE(hook_.capture_on());
  const auto planned = log_.with_message("ctrl+alt+f: fullscreen 1:1");
  ASSERT_EQ(planned.size(), 1u);
  EXPECT_EQ(planned[0].field("screens"), "3");
  EXPECT_EQ(planned[0].field("displays"), "2");
  EXPECT_EQ(
      log_.with_message("ctrl+alt+f: no display left for this screen; leaving its window alone")[0]
          .field("monitor"),
      "2");
  EXPECT_THAT(inputs(), IsEmpty());
}

TEST_F(InputRoutingTest, TypingTheClipboardRefusesWhatCannotBeTyped) {
  resumed_app();
  // One text for each refusal: a control character inside the text, one character over the limit
  // of 256, and a line break with nothing else, which counts as no text at all.
  for (const std::string& text :
       {std::string("a\tb"), std::string(257, 'x'), std::string("\r\n")}) {
    app_->set_clipboard_reader([text] { return std::optional<std::string>(text); });
    type_clipboard(*app_, "menu");
  }
  // A refusal comes before anything is sent, so the host gets no part of the text.
  EXPECT_THAT(commands(), IsEmpty());
  std::vector<std::string> why;
  for (const auto& line : log_.with_message("typing: not typing the clipboard"))
    why.push_back(line.field("why").value_or(""));
  // The first sentence is compared by its start because a tab gets the same refusal as a line
  // break.
  EXPECT_THAT(why, ElementsAre(::testing::StartsWith("the clipboard holds a line break"),
                               "the clipboard holds 257 characters; at most 256 can be typed",
                               "the clipboard has no text to type"));
}

}  // namespace
}  // namespace tavren::client
