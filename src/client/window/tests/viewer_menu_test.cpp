/*
 * Checks the menu bar built from a set of viewer preferences, along with the builders for the
 * option lists and the parser for label text. The broad test fills a ViewerPrefs, builds the menu
 * and flattens the bar into lines of text, so order, nesting, labels and marks are compared at
 * once. The narrower tests read the named items returned beside the bar, or call the list builders
 * and the parser directly. Preferences are stored before the build, since the first marks are
 * taken from them at that point.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "client/window/menu/menu_label.hpp"
#include "client/window/menu/viewer_menu.hpp"

namespace tavren::client {
namespace {

// The bar as a person reads it, one line per item: its menu path, its text, and "[ ]" or
// "[x]" for a check item's mark.
void list_entries(const Submenu& menu, const std::string& path, std::vector<std::string>& out) {
  // Entries are walked depth first in menu order. A submenu adds no line of its own and shows only
  // as a prefix on its items, so an empty one leaves no trace in the listing.
  for (const MenuEntry& entry : menu.entries) {
    if (const auto* item = std::get_if<MenuItem>(&entry.value)) {
      std::string line = path + " > " + item->text();
      // An item that is not a check item gets no brackets, so a change of kind alters the line
      // even when the text stays the same.
      if (item->kind() == MenuItemKind::Check) line += item->is_checked() ? " [x]" : " [ ]";
      out.push_back(line);
    } else {
      // std::get throws if the entry holds anything but a Submenu, so a third kind of entry would
      // need its own branch here.
      const auto& sub = std::get<Submenu>(entry.value);
      list_entries(sub, path + " > " + sub.text, out);
    }
  }
}

std::vector<std::string> listing(const MenuBar& bar) {
  std::vector<std::string> out;
  for (const Submenu& menu : bar.menus())
    list_entries(menu, menu.text, out);
  return out;
}

TEST(ViewerMenuTest, EveryItemHasItsTextKindAndFirstMark) {
  struct Case {
    std::string name;
    // Stored in this order before the build; an empty list leaves every preference unset.
    std::vector<std::pair<Pref, uint32_t>> cells;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {"no preferences",
       {},
       {"&View > Network Stats\tCtrl+Alt+N [ ]",
        "&View > Full Screen\tF11",
        "&View > &Frame Rate > 30 fps (default) [x]",
        "&View > &Frame Rate > 60 fps [ ]",
        "&View > &Screens > 1 Screen (default) [x]",
        "&View > &Screens > 2 Screens [ ]",
        "&View > &Screens > 3 Screens [ ]",
        "&View > &Screens > 4 Screens [ ]",
        "&View > Full Resolution [x]",
        "&View > 10-bit Colour (HEVC) [ ]",
        "&View > Reduce Colour Detail [ ]",
        "&View > Slow When Unfocused [ ]",
        "&View > Frame Rate in Title Bar [ ]",
        "&View > Swap Ctrl and Windows Key [ ]",
        "&View > Send Ctrl+Alt+Del\tCtrl+Alt+End",
        "&View > Type Clipboard",
        "&Audio > Volume Up\tCtrl+Alt+Up",
        "&Audio > Volume Down\tCtrl+Alt+Down",
        "&Audio > Mute\tCtrl+Alt+M [ ]",
        "&Audio > Play When Unfocused [ ]",
        "&Devices > USB Passthrough\u2026",
        "&Devices > Map Drive\u2026"}},
      // --max-fps 45 marks no frame rate; the screen count marks its own item only.
      {"a cap of 45 and three screens, every choice turned over",
       {{Pref::MaxFps, 45},
        {Pref::MaxMonitors, 3},
        {Pref::FullResolution, kCellOff},
        {Pref::TenBit, kCellOn},
        {Pref::ReduceColor, kCellOn},
        {Pref::ThrottleUnfocused, kCellOn},
        {Pref::FpsInTitle, kCellOn},
        {Pref::SwapCtrlMeta, kCellOn},
        {Pref::MuteUnfocused, kCellOff}},
       {"&View > Network Stats\tCtrl+Alt+N [ ]",
        "&View > Full Screen\tF11",
        "&View > &Frame Rate > 30 fps (default) [ ]",
        "&View > &Frame Rate > 60 fps [ ]",
        "&View > &Screens > 1 Screen (default) [ ]",
        "&View > &Screens > 2 Screens [ ]",
        "&View > &Screens > 3 Screens [x]",
        "&View > &Screens > 4 Screens [ ]",
        "&View > Full Resolution [ ]",
        "&View > 10-bit Colour (HEVC) [x]",
        "&View > Reduce Colour Detail [x]",
        "&View > Slow When Unfocused [x]",
        "&View > Frame Rate in Title Bar [x]",
        "&View > Swap Ctrl and Windows Key [x]",
        "&View > Send Ctrl+Alt+Del\tCtrl+Alt+End",
        "&View > Type Clipboard",
        "&Audio > Volume Up\tCtrl+Alt+Up",
        "&Audio > Volume Down\tCtrl+Alt+Down",
        "&Audio > Mute\tCtrl+Alt+M [ ]",
        "&Audio > Play When Unfocused [x]",
        "&Devices > USB Passthrough\u2026",
        "&Devices > Map Drive\u2026"}},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so no value stored for one case reaches the next.
    ViewerPrefs prefs;
    for (const auto& [pref, value] : c.cells)
      prefs.store(pref, value);
    const ViewerMenu menu = build_viewer_menu(prefs);
    // The whole vectors are compared, so a missing, extra or reordered item fails as surely as a
    // wrong mark.
    EXPECT_EQ(listing(*menu.bar), c.expected) << c.name;
  }
}

TEST(ViewerMenuTest, ScreenCountsAboveFourMarkTheLastAndMutingUnsetLeavesPlayUnmarked) {
  ViewerPrefs prefs;
  // The last item offers 4 screens, so a stored 9 has no item of its own and the mark falls on
  // that last one.
  prefs.store(Pref::MaxMonitors, 9);
  // The item's mark is the opposite of this preference: muting on leaves it clear, as an unset
  // preference does, and only kCellOff sets it.
  prefs.store(Pref::MuteUnfocused, kCellOn);
  const ViewerMenu menu = build_viewer_menu(prefs);
  EXPECT_TRUE(menu.items.screen_counts.back().item.is_checked());
  EXPECT_EQ(menu.items.screen_counts.back().count, 4);
  EXPECT_FALSE(menu.items.play_when_unfocused.is_checked());
}

TEST(ViewerMenuTest, OptionListsNameTheDefaultAndMarkOnlyTheCurrentValue) {
  const std::vector<uint32_t> rates{30, 60, 144};
  const auto rate_items = build_frame_rate_menu(rates, 144);
  // Must stop the test on failure, because the lines below index up to element 2.
  ASSERT_EQ(rate_items.size(), 3u);
  // The default's name and the mark are independent: 30 keeps "(default)" while 144 is the current
  // value.
  EXPECT_EQ(rate_items[0].item.text(), "30 fps (default)");
  EXPECT_EQ(rate_items[2].item.text(), "144 fps");
  EXPECT_TRUE(rate_items[2].item.is_checked());
  EXPECT_FALSE(rate_items[0].item.is_checked());
  // With no current value nothing is marked, not even the default.
  for (const auto& rate : build_frame_rate_menu(rates, std::nullopt))
    EXPECT_FALSE(rate.item.is_checked());

  const std::vector<uint16_t> counts{1, 2};
  const auto count_items = build_screen_count_menu(counts, 1);
  EXPECT_EQ(count_items[0].item.text(), "1 Screen (default)");
  EXPECT_EQ(count_items[1].item.text(), "2 Screens");
  EXPECT_TRUE(count_items[0].item.is_checked());
}

TEST(ViewerMenuTest, ItemsHaveIdentifiersOfTheirOwnAndCopiesShareTheMark) {
  ViewerPrefs prefs;
  const ViewerMenu first = build_viewer_menu(prefs);
  const ViewerMenu second = build_viewer_menu(prefs);
  std::set<std::string> ids;
  // Counts each item visited while the set drops repeated identifiers, so the two sizes agree only
  // if no identifier occurs twice, within one menu or across both. At 22 items a menu, that is 44.
  size_t count = 0;
  for (const ViewerMenu* menu : {&first, &second}) {
    const ViewerMenuItems& items = menu->items;
    // The braced list holds copies of the items, so the identifiers are read from copies.
    for (const MenuItem& item :
         {items.network_stats, items.full_screen, items.full_resolution, items.ten_bit,
          items.reduce_color, items.throttle_unfocused, items.fps_in_title, items.swap_ctrl_meta,
          items.send_ctrl_alt_del, items.type_clipboard, items.volume_up, items.volume_down,
          items.mute, items.play_when_unfocused, items.usb_passthrough, items.map_drive}) {
      ids.insert(item.id());
      ++count;
    }
    for (const auto& rate : items.frame_rates) {
      ids.insert(rate.item.id());
      ++count;
    }
    for (const auto& screens : items.screen_counts) {
      ids.insert(screens.item.id());
      ++count;
    }
  }
  EXPECT_EQ(ids.size(), count);

  // The item starts unmarked with no preferences stored, so the mark seen through the original can
  // only have come from the copy.
  MenuItem copy = first.items.ten_bit;
  copy.set_checked(true);
  EXPECT_TRUE(first.items.ten_bit.is_checked());
}

TEST(ViewerMenuTest, LabelsGiveTheAccessLetterAndTheShortcut) {
  struct Case {
    std::string label;
    // In order: the text to show, the position of the access letter in that text, and the shortcut
    // after the tab.
    MenuLabel parsed;
  };
  // Positions count after the markers are removed: "Save &As" becomes "Save As", with the A at 5.
  // A doubled ampersand stands for one literal ampersand and gives no access letter. With two
  // markers the first wins and both are dropped, while an ampersand at the very end stays as text.
  const std::vector<Case> cases{
      {"&View", {"View", 0, ""}},
      {"&Frame Rate", {"Frame Rate", 0, ""}},
      {"Network Stats\tCtrl+Alt+N", {"Network Stats", std::nullopt, "Ctrl+Alt+N"}},
      {"Save &As", {"Save As", 5, ""}},
      {"Fish && Chips", {"Fish & Chips", std::nullopt, ""}},
      {"&A&B", {"AB", 0, ""}},
      {"Trailing&", {"Trailing&", std::nullopt, ""}},
      {"USB Passthrough\u2026", {"USB Passthrough\u2026", std::nullopt, ""}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_menu_label(c.label), c.parsed) << c.label;
}

}  // namespace
}  // namespace tavren::client
