/*
 * Tests the fly-out menu at two levels. The first fixture drives the menu object by itself:
 * pointer and button events are offered to it, passes let the toolkit digest them, and the result
 * is read back as a command, a volume or a tooltip. The second sends events through the viewer's
 * handlers and checks which of them the menu keeps, which reach the host, and what the chosen
 * items do to the application. In both, an item's box comes from the latest layout, so a pass or
 * redraw has to come before asking for it.
 */
#include <SDL_mouse.h>
#include <SDL_scancode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/window/app/viewer_actions.hpp"
#include "client/window/flyout/flyout_menu.hpp"
#include "client/window/tests/viewer_handlers_fixture.hpp"

namespace tavren::client {
namespace {

using protocol::InputEvent;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::key;
using testing::ViewerHandlersTest;

// The middle of a box.
std::pair<double, double> middle(const FlyoutBox& box) {
  return {(box.left + box.right) / 2.0, (box.top + box.bottom) / 2.0};
}

// The menu alone, on the toolkit without a renderer: what each item records.
class FlyoutMenuTest : public ::testing::Test {
 protected:
  // Creation is asserted because every test dereferences `menu_`. The first pass lays the items
  // out, so that a test can ask for their boxes straight away.
  void SetUp() override {
    auto made = FlyoutMenu::create(false);
    ASSERT_TRUE(made.ok());
    menu_ = std::move(made).value();
    pass();
  }
  // One frame of the menu: events offered since the last pass take effect here. The step of 0.016
  // seconds is about one frame at 60 per second.
  void pass() { menu_->lay_out({1920, 1080}, prefs_, volume_, 0.016); }
  // Moves to the middle of an item and runs a pass, so the item is under the pointer before a
  // button goes down. A failed ASSERT leaves only this helper, not the test that called it, so a
  // missing item is reported and the test goes on.
  void point_at(std::string_view item) {
    const auto box = menu_->item_box(item);
    ASSERT_TRUE(box) << item;
    const auto [x, y] = middle(*box);
    EXPECT_TRUE(menu_->offer(window_event::PointerMoved{x, y}));
    pass();
  }
  // A quick click between two passes, as a person makes it.
  void click(std::string_view item) {
    // The move gets a pass of its own, then press and release arrive with none between them. The
    // two passes at the end give the toolkit time to work through both before a test reads the
    // outcome.
    point_at(item);
    EXPECT_TRUE(menu_->offer(window_event::Button{SDL_BUTTON_LEFT, true}));
    EXPECT_TRUE(menu_->offer(window_event::Button{SDL_BUTTON_LEFT, false}));
    pass();
    pass();
  }

  ViewerPrefs prefs_;
  std::optional<VolumeCell> volume_;
  std::unique_ptr<FlyoutMenu> menu_;
};

// The cases share one menu and run in order, each on a different item. Clicking only records a
// command; the test does not apply it to `prefs_`, so what the menu shows of the preferences stays
// the same throughout. The middle value of each expected command is the new state for items that
// toggle a preference: Play When Unfocused is shown unticked and yields true, Full Resolution is
// shown ticked and yields false.
TEST_F(FlyoutMenuTest, EachItemRecordsItsCommandWithTheStateItShowsTurnedOver) {
  struct Case {
    std::string item;
    FlyoutCommand command;
  };
  for (const Case& c : std::vector<Case>{
           {"Network Stats", {0, false, 0}},
           {"Play When Unfocused", {1, true, 0}},
           {"Screens 3", {3, false, 3}},
           {"10-bit Colour (HEVC)", {2, true, 0}},
           {"Reduce Colour Detail", {4, true, 0}},
           {"Swap Ctrl and Windows Key", {7, true, 0}},
           {"Full Resolution", {6, false, 0}},  // ticked while unset
           {"Slow When Unfocused", {5, true, 0}},
           {"USB Passthrough\u2026", {9, false, 0}},
           {"Map Drive\u2026", {10, false, 0}},
           {"Send Ctrl+Alt+Del", {11, false, 0}},
           {"Type Clipboard", {12, false, 0}},
           {"Leave Full Screen", {8, false, 0}},
       }) {
    click(c.item);
    EXPECT_EQ(menu_->take_command(), std::optional(c.command)) << c.item;
    EXPECT_EQ(menu_->take_command(), std::nullopt) << "taken once";
  }
  // Network Stats differs from the preference items: its command carries false, and the new state
  // is read from the menu itself.
  EXPECT_TRUE(menu_->statistics_ticked());
  // The screen count shown (1 while unset) chosen again is no command.
  click("Screens 1");
  // Screens 3 was clicked earlier, but its command was never written to `prefs_`, so 1 is still
  // the count shown and choosing it changes nothing.
  EXPECT_EQ(menu_->take_command(), std::nullopt);
}

// Volume does not go through commands: the menu writes straight into the shared cell, and the
// session would read it from there. The items exist only once a cell is passed to the layout,
// hence the extra pass after creating it.
TEST_F(FlyoutMenuTest, VolumeAndMuteOnlyWithTheSessionsVolumeAndMuteGivesItBack) {
  EXPECT_FALSE(menu_->item_box("Volume"));
  EXPECT_FALSE(menu_->item_box("Mute"));
  volume_ = new_volume_cell();
  (*volume_)->store(80);
  pass();
  ASSERT_TRUE(menu_->item_box("Volume"));
  // Muting stores 0 and remembers the old level, here 80; the second click puts 80 back and
  // forgets it. While muted, the saved value is the only place that level is kept.
  click("Mute");
  EXPECT_EQ((*volume_)->load(), 0u);
  EXPECT_EQ(menu_->saved_volume(), std::optional<uint32_t>(80));
  click("Mute");
  EXPECT_EQ((*volume_)->load(), 80u);
  EXPECT_EQ(menu_->saved_volume(), std::nullopt);
  // Dragged past its end, the slider stores 150.
  const FlyoutBox slider = *menu_->item_box("Volume");
  const float y = (slider.top + slider.bottom) / 2;
  // Here each event gets its own pass, so the toolkit sees the button go down on the slider before
  // the pointer moves away, which makes it a drag rather than a click somewhere else.
  menu_->offer(window_event::PointerMoved{slider.left + 2, y});
  pass();
  menu_->offer(window_event::Button{SDL_BUTTON_LEFT, true});
  pass();
  EXPECT_TRUE(menu_->wants_pointer_at(1900, 900)) << "a drag keeps the pointer";
  // Far to the right of the slider and well below it: the drag still counts, and the value stops
  // at the maximum instead of growing with the distance.
  menu_->offer(window_event::PointerMoved{slider.right + 300, 900});
  pass();
  menu_->offer(window_event::Button{SDL_BUTTON_LEFT, false});
  pass();
  EXPECT_EQ((*volume_)->load(), kMaxVolumePercent);
  EXPECT_EQ(menu_->take_command(), std::nullopt);
}

// After each move one more pass runs before the text is read. The second item has no tooltip, so
// the empty string also proves that the first text does not linger.
TEST_F(FlyoutMenuTest, TooltipsShowTheirTextsWhileTheirItemIsUnderThePointer) {
  point_at("Type Clipboard");
  pass();
  EXPECT_EQ(menu_->tooltip_shown(),
            "Types the text on this computer's clipboard into the host, one key at a time. For a "
            "password box that will not take a paste: the lock screen, the sign-in screen, a UAC "
            "prompt. One line, at most 256 characters.");
  point_at("Leave Full Screen");
  pass();
  EXPECT_EQ(menu_->tooltip_shown(), "");
}

// The menu in the viewer's main window.
class FlyoutTest : public ViewerHandlersTest {
 protected:
  // The same click as in the other fixture, but sent through the viewer's event handler, with
  // redraws in place of direct passes. The menu must already be showing, since the helper does not
  // reveal it.
  void click(std::string_view item) {
    const auto box = app_->flyout().menu()->item_box(item);
    ASSERT_TRUE(box) << item;
    const auto [x, y] = middle(*box);
    event(window_event::PointerMoved{x, y});
    redraw();
    event(window_event::Button{SDL_BUTTON_LEFT, true});
    event(window_event::Button{SDL_BUTTON_LEFT, false});
    redraw();
    redraw();
  }
};

// Follows one pointer from the picture up to the strip, down along the row and away again,
// checking at each stop who owns it. inputs() hands over what has arrived since the previous call,
// so each check covers only the steps after the one before.
TEST_F(FlyoutTest, ShownOnlyWithThePointerAtTheTopAndItsEventsNeverReachTheHost) {
  enter_full_screen();
  ASSERT_NE(app_->flyout().menu(), nullptr);
  EXPECT_FALSE(app_->flyout().has_pointer());
  event(window_event::PointerMoved{400, 300});
  EXPECT_FALSE(app_->flyout().has_pointer());
  event(window_event::PointerMoved{400, 11.5});
  EXPECT_TRUE(app_->flyout().has_pointer());
  // Lays the row out, so that the next move, just below the strip, can be recognised as lying on
  // it.
  redraw();
  // Its row reaches below the strip and keeps it shown there; a move off it hides it.
  event(window_event::PointerMoved{400, 12.0});
  EXPECT_TRUE(app_->flyout().has_pointer());
  ASSERT_EQ(inputs().size(), 1u) << "only the move at 300";
  const FlyoutBox row = *app_->flyout().menu()->item_box("Network Stats");
  event(window_event::Button{SDL_BUTTON_LEFT, true});
  event(window_event::Wheel{0, 1, false});
  event(window_event::Button{SDL_BUTTON_LEFT, false});
  // Keys are the host's: the menu takes none.
  press(SDL_SCANCODE_A);
  EXPECT_THAT(inputs(), ElementsAre(key(0x1E, true)));
  event(window_event::PointerMoved{400, row.bottom + 400});
  EXPECT_FALSE(app_->flyout().has_pointer());
  // The move that leaves the row is itself passed on: the menu hides first, and the host gets the
  // new position.
  EXPECT_EQ(inputs().size(), 1u);

  press(SDL_SCANCODE_F11);
  EXPECT_EQ(app_->flyout().menu(), nullptr) << "windowed";
  EXPECT_FALSE(app_->flyout().has_pointer());
}

// Hidden, the menu's row is no longer there: below the strip, where the row stood, the
// pointer is the host's, and only the strip shows the menu again.
TEST_F(FlyoutTest, OnceHiddenOnlyTheTopStripShowsItAgain) {
  enter_full_screen();
  const auto reveal = [&] {
    event(window_event::PointerMoved{400, 5});
    redraw();
    ASSERT_TRUE(app_->flyout().has_pointer());
  };
  reveal();
  const auto [x, y] = middle(*app_->flyout().menu()->item_box("Network Stats"));
  // Guards the test's own premise. If the middle of the row lay within the strip, going back there
  // would show the menu for that reason, and the checks below would say nothing about the row.
  ASSERT_GE(y, FlyoutMenu::kRevealStrip) << "a spot of the row below the strip";
  event(window_event::PointerMoved{x, y});
  EXPECT_TRUE(app_->flyout().has_pointer()) << "shown, the row keeps it";

  struct Hide {
    const char* how;
    WindowEvent event;
  };
  for (const Hide& hide : {Hide{"moved off the row", window_event::PointerMoved{400, 900}},
                           Hide{"left the window", window_event::PointerLeft{}}}) {
    SCOPED_TRACE(hide.how);
    reveal();
    event(hide.event);
    EXPECT_FALSE(app_->flyout().has_pointer());
    redraw();
    (void)inputs();
    // The same coordinates kept the menu open a moment ago. They must not open it now, so a
    // leftover box from the last layout may not count as part of the menu.
    event(window_event::PointerMoved{x, y});
    EXPECT_FALSE(app_->flyout().has_pointer()) << "where the row was, it stays hidden";
    event(window_event::Button{SDL_BUTTON_LEFT, true});
    event(window_event::Button{SDL_BUTTON_LEFT, false});
    redraw();
    EXPECT_FALSE(app_->flyout().has_pointer());
    // Taken once into a vector, because a second call would return only newer input; both ends of
    // the range below must come from the same list. Moves are in it as well, which is why only
    // buttons are counted: one press and one release.
    const std::vector<InputEvent> sent = inputs();
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [](const InputEvent& input) {
                              return std::holds_alternative<protocol::input::Button>(input.event);
                            }),
              2)
        << "the click is the host's";
    EXPECT_FALSE(app_->overlay().stats_visible()) << "the item under it was not clicked";
  }
  event(window_event::PointerMoved{x, 11.5});
  EXPECT_TRUE(app_->flyout().has_pointer()) << "the strip shows it again";
  redraw();
  event(window_event::PointerMoved{x, y});
  EXPECT_TRUE(app_->flyout().has_pointer()) << "and its row keeps it once more";
}

// While one of its items is held the toolkit wants the keyboard: a key pressed then is the
// menu's and never reaches the host. Every other key is the host's, and a release goes where
// its press went.
TEST_F(FlyoutTest, AKeyTheMenuTakesNeverReachesTheHostAndEachReleaseFollowsItsPress) {
  // Traced through: B goes down before the item is held, so its press and its later release are
  // the host's. A and C go down during the hold and belong to the menu, including C's release
  // after the hold has ended. D comes afterwards and is the host's again. That leaves four
  // entries, two for B and two for D.
  enter_full_screen();
  event(window_event::PointerMoved{400, 5});
  redraw();
  const auto [x, y] = middle(*app_->flyout().menu()->item_box("Network Stats"));
  event(window_event::PointerMoved{x, y});
  redraw();
  press(SDL_SCANCODE_B);
  event(window_event::Button{SDL_BUTTON_LEFT, true});
  // The redraws let the toolkit register the held item; only then does it ask for the keyboard, so
  // A must not be pressed earlier.
  redraw();
  redraw();
  press(SDL_SCANCODE_A);
  release(SDL_SCANCODE_A);
  press(SDL_SCANCODE_C);
  release(SDL_SCANCODE_B);
  event(window_event::Button{SDL_BUTTON_LEFT, false});
  redraw();
  redraw();
  release(SDL_SCANCODE_C);
  press(SDL_SCANCODE_D);
  release(SDL_SCANCODE_D);
  EXPECT_THAT(inputs(),
              ElementsAre(key(0x30, true), key(0x30, false), key(0x20, true), key(0x20, false)));
  EXPECT_TRUE(app_->overlay().stats_visible()) << "the held item was clicked";
}

TEST_F(FlyoutTest, ItsChoicesGoThroughTheMenusActions) {
  enter_full_screen();
  add_monitor_window(900, 1);
  // F11 sent to the second window puts that one in full screen too, which the end of the test
  // relies on to show that leaving affects the main window alone.
  handle_window_event(*app_, loop_, 900, window_event::Key{SDL_SCANCODE_F11, 0, true, false, {}});
  event(window_event::PointerMoved{400, 5});
  redraw();

  click("Screens 3");
  EXPECT_EQ(log_.with_message("screen count saved; it applies from the next connect")[0].field(
                "max_monitors"),
            "3");
  // The entries count from zero, so index 2 is the item for three screens.
  EXPECT_TRUE(app_->menu_bar().items()->screen_counts[2].item.is_checked());
  // Slow When Unfocused while the viewer has the focus: no cap until the focus goes.
  app_->focus().set_any_focused(true);
  click("Slow When Unfocused");
  EXPECT_THAT(commands(), ElementsAre(SessionCommand{media::FrameRateCap{std::nullopt}}));
  // Unticking Play When Unfocused mutes nothing now.
  click("Play When Unfocused");
  // The first click ticks the item and the second unticks it. The preference behind it is the
  // opposite of the label: unticked means that sound is muted while unfocused, so the cell ends up
  // on.
  click("Play When Unfocused");
  EXPECT_EQ(prefs_.cell(Pref::MuteUnfocused), kCellOn);
  click("Send Ctrl+Alt+Del");
  // Nothing was taken from the queue earlier in this test, so a single entry also shows that none
  // of the previous moves and clicks leaked to the host.
  EXPECT_THAT(inputs(), ElementsAre(InputEvent{protocol::input::CtrlAltDel{}}));
  click("USB Passthrough\u2026");
  EXPECT_EQ(log_.with_message("USB passthrough: not implemented yet \u2014 this menu entry is a "
                              "placeholder scaffold, see PLAN_USB_DRIVE.md")
                .size(),
            1u);

  // Leaving: the main window only; the screen's window stays in full screen and capture.
  click("Leave Full Screen");
  EXPECT_EQ(log_.with_message("fly-out menu: leaving fullscreen").size(), 1u);
  EXPECT_FALSE(main_window().fullscreen);
  EXPECT_TRUE(main_window().menu_bar_visible);
  EXPECT_EQ(app_->flyout().menu(), nullptr);
  // The cast is unchecked and relies on the fixture having put a fake window there.
  EXPECT_TRUE(static_cast<testing::FakeWindow&>(*app_->monitors()[0].window).fullscreen);
  EXPECT_TRUE(hook_.capture_on());
  EXPECT_THAT(inputs(), IsEmpty()) << "no click reached the host";
}

}  // namespace
}  // namespace tavren::client
