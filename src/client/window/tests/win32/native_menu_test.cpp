/*
 * Checks the viewer's menu as Windows holds it, reading the HMENU back through the system's own
 * calls. The fixture builds the viewer's bar from default preferences and turns it into a
 * NativeMenu. The tests then compare texts and marks, pass a command to click and look in the
 * queue, and carry marks from the viewer's items to the system's. A mark lives both in the
 * viewer's item and in the system's menu, so the tests pin down when the two agree: after the
 * build, after a click, and after show_changed_marks.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "client/window/menu/viewer_menu.hpp"
#include "client/window/system/win32/native_menu.hpp"
#include "platform/win32/wide.hpp"

namespace tavren::client {
namespace {

std::string text_at(HMENU menu, int position) {
  // The array starts zeroed, so a failed read gives an empty string. The call writes at most 127
  // characters and a terminator; a longer text would come back cut.
  wchar_t text[128] = {};
  ::GetMenuStringW(menu, UINT(position), text, 128, MF_BYPOSITION);
  return platform::win32::from_wide(text);
}

// The system's menu as a person reads it, one line per item: its path, its text and "[ ]"
// or "[x]" for a checked item (every item of the viewer is made with a check state).
void list(HMENU menu, const std::string& path, std::vector<std::string>& out) {
  for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
    const std::string text = text_at(menu, i);
    // GetSubMenu gives null for an item that opens no popup. A popup adds its text to the path and
    // gets no line of its own, so "&Frame Rate" shows up only inside the lines of its two choices.
    if (HMENU popup = ::GetSubMenu(menu, i)) {
      list(popup, path.empty() ? text : path + " > " + text, out);
      continue;
    }
    const UINT state = ::GetMenuState(menu, UINT(i), MF_BYPOSITION);
    out.push_back(path + " > " + text + ((state & MF_CHECKED) != 0 ? " [x]" : ""));
  }
}

bool checked(const NativeMenu& menu, const MenuItem& item) {
  // The item must have a command in this menu, because the result of command_of is dereferenced
  // without a check.
  const UINT state = ::GetMenuState(menu.handle(), *menu.command_of(item), MF_BYCOMMAND);
  // GetMenuState answers -1 for a command the menu lacks. That value has every bit set, so without
  // the first test a missing item would read as checked.
  return state != UINT(-1) && (state & MF_CHECKED) != 0;
}

class NativeMenuTest : public ::testing::Test {
 protected:
  NativeMenuTest() : viewer_(build_viewer_menu(prefs_)) {
    auto built = NativeMenu::build(*viewer_.bar);
    EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error().full());
    if (built.ok()) menu_.emplace(std::move(built).value());
  }

  // Declared before viewer_, which the constructor builds from it: members are initialised in the
  // order of declaration.
  ViewerPrefs prefs_;
  ViewerMenu viewer_;
  // Stays empty when the build fails, which is why each test asserts it before use.
  std::optional<NativeMenu> menu_;
  MenuEventQueue clicks_;
};

TEST_F(NativeMenuTest, TheSystemsMenuHoldsEveryItemWithItsTextAndFirstMark) {
  ASSERT_TRUE(menu_);
  std::vector<std::string> lines;
  list(menu_->handle(), "", lines);
  const std::vector<std::string> expected{
      "&View > Network Stats\tCtrl+Alt+N",
      "&View > Full Screen\tF11",
      "&View > &Frame Rate > 30 fps (default) [x]",
      "&View > &Frame Rate > 60 fps",
      "&View > &Screens > 1 Screen (default) [x]",
      "&View > &Screens > 2 Screens",
      "&View > &Screens > 3 Screens",
      "&View > &Screens > 4 Screens",
      "&View > Full Resolution [x]",
      "&View > 10-bit Colour (HEVC)",
      "&View > Reduce Colour Detail",
      "&View > Slow When Unfocused",
      "&View > Frame Rate in Title Bar",
      "&View > Swap Ctrl and Windows Key",
      "&View > Send Ctrl+Alt+Del\tCtrl+Alt+End",
      "&View > Type Clipboard",
      "&Audio > Volume Up\tCtrl+Alt+Up",
      "&Audio > Volume Down\tCtrl+Alt+Down",
      "&Audio > Mute\tCtrl+Alt+M",
      "&Audio > Play When Unfocused",
      "&Devices > USB Passthrough\u2026",
      "&Devices > Map Drive\u2026",
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(NativeMenuTest, AClickChecksTheSystemsItemAndTheViewersThenQueuesIt) {
  ASSERT_TRUE(menu_);
  const MenuItem& stats = viewer_.items.network_stats;
  ASSERT_TRUE(menu_->click(*menu_->command_of(stats), clicks_));
  EXPECT_TRUE(checked(*menu_, stats));
  EXPECT_TRUE(stats.is_checked());
  const auto click = clicks_.try_receive();
  ASSERT_TRUE(click);
  EXPECT_EQ(click->id, stats.id());

  EXPECT_FALSE(menu_->click(0xFFFF, clicks_));
  EXPECT_FALSE(clicks_.try_receive());
}

TEST_F(NativeMenuTest, MarksTheViewerSetsReachTheSystemsItems) {
  ASSERT_TRUE(menu_);
  const ViewerMenuItems& items = viewer_.items;
  // The items are reached through a const reference, so the mark is set on a temporary copy. The
  // checks below hold only if a copy shares its mark with the item it came from.
  MenuItem(items.frame_rates[0].item).set_checked(false);
  MenuItem(items.frame_rates[1].item).set_checked(true);
  MenuItem(items.mute).set_checked(true);
  EXPECT_FALSE(checked(*menu_, items.mute)) << "not before the bar follows the marks";
  menu_->show_changed_marks();
  EXPECT_FALSE(checked(*menu_, items.frame_rates[0].item));
  EXPECT_TRUE(checked(*menu_, items.frame_rates[1].item));
  EXPECT_TRUE(checked(*menu_, items.mute));
}

}  // namespace
}  // namespace tavren::client
