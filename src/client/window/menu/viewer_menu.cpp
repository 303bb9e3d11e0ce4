/*
 * Turns the preference cells into the viewer's menu items with their first check marks, then
 * arranges the items in a bar of three menus. build_viewer_menu makes the items first and puts
 * copies of their handles in the bar, so a mark set later through the returned items is the one
 * the bar reads. The preferences are read only while building; nothing here ties a mark to its
 * cell afterwards.
 */
#include "client/window/menu/viewer_menu.hpp"

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

namespace tavren::client {
namespace {

constexpr std::array<uint32_t, 2> kFrameRates{30, 60};
// Should reach kMaxMonitorsLimit: marked_screen_count caps at that limit, and a count with no
// entry here leaves every item unmarked.
constexpr std::array<uint16_t, 4> kScreenCounts{1, 2, 3, 4};

// A shortcut is only shown: the window's own key routing handles it.
std::string with_shortcut(std::string_view label, std::string_view keys) {
  // The tab is where parse_menu_label splits the shortcut from the text.
  return fmt::format("{}\t{}", label, keys);
}
std::string with_ctrl_alt(std::string_view label, std::string_view key) {
  return fmt::format("{}\tCtrl+Alt+{}", label, key);
}

// Both tests are exact, so a cell holding neither value answers false to cell_on and to cell_off
// alike.
bool cell_on(const ViewerPrefs& prefs, Pref pref) {
  return prefs.cell(pref) == kCellOn;
}
bool cell_off(const ViewerPrefs& prefs, Pref pref) {
  return prefs.cell(pref) == kCellOff;
}

MenuEntry entry(MenuItem item) {
  return MenuEntry{std::move(item)};
}

// The test chosen for each item decides how a cell that is neither on nor off shows: !cell_off
// marks Full Resolution, while cell_on leaves its items unmarked. Play When Unfocused has the
// opposite sense to its cell, so it is marked only when MuteUnfocused is exactly off. Network
// Stats and Mute read no cell and start unmarked. MenuItem has no default constructor, so a new
// item must be given its value here too.
ViewerMenuItems build_items(const ViewerPrefs& prefs) {
  return ViewerMenuItems{
      .network_stats = MenuItem::check(with_ctrl_alt("Network Stats", "N"), true, false),
      .full_screen = MenuItem::plain(with_shortcut("Full Screen", "F11")),
      .full_resolution =
          MenuItem::check("Full Resolution", true, !cell_off(prefs, Pref::FullResolution)),
      .ten_bit = MenuItem::check("10-bit Colour (HEVC)", true, cell_on(prefs, Pref::TenBit)),
      .reduce_color =
          MenuItem::check("Reduce Colour Detail", true, cell_on(prefs, Pref::ReduceColor)),
      .throttle_unfocused =
          MenuItem::check("Slow When Unfocused", true, cell_on(prefs, Pref::ThrottleUnfocused)),
      .fps_in_title =
          MenuItem::check("Frame Rate in Title Bar", true, cell_on(prefs, Pref::FpsInTitle)),
      .swap_ctrl_meta =
          MenuItem::check("Swap Ctrl and Windows Key", true, cell_on(prefs, Pref::SwapCtrlMeta)),
      .send_ctrl_alt_del = MenuItem::plain(with_ctrl_alt("Send Ctrl+Alt+Del", "End")),
      .type_clipboard = MenuItem::plain("Type Clipboard"),
      .volume_up = MenuItem::plain(with_ctrl_alt("Volume Up", "Up")),
      .volume_down = MenuItem::plain(with_ctrl_alt("Volume Down", "Down")),
      .mute = MenuItem::check(with_ctrl_alt("Mute", "M"), true, false),
      .play_when_unfocused =
          MenuItem::check("Play When Unfocused", true, cell_off(prefs, Pref::MuteUnfocused)),
      .usb_passthrough = MenuItem::plain("USB Passthrough\u2026"),
      .map_drive = MenuItem::plain("Map Drive\u2026"),
      .frame_rates = build_frame_rate_menu(kFrameRates, marked_frame_rate(prefs)),
      .screen_counts = build_screen_count_menu(kScreenCounts, marked_screen_count(prefs)),
  };
}

}  // namespace

std::vector<FrameRateItem> build_frame_rate_menu(std::span<const uint32_t> options,
                                                 std::optional<uint32_t> current) {
  std::vector<FrameRateItem> items;
  for (const uint32_t fps : options) {
    // The "(default)" text is tied to the number 30, not to kDefaultMaxFps, so the two have to be
    // kept in step.
    const std::string text =
        fps == 30 ? fmt::format("{} fps (default)", fps) : fmt::format("{} fps", fps);
    // An empty current equals no option, and neither does a value outside the list: with 30 and 60
    // offered, 45 marks nothing.
    items.push_back({fps, MenuItem::check(text, true, current == fps)});
  }
  return items;
}

std::vector<ScreenCountItem> build_screen_count_menu(std::span<const uint16_t> options,
                                                     uint16_t current) {
  std::vector<ScreenCountItem> items;
  for (const uint16_t count : options) {
    const std::string text =
        count == 1 ? std::string("1 Screen (default)") : fmt::format("{} Screens", count);
    items.push_back({count, MenuItem::check(text, true, current == count)});
  }
  return items;
}

uint32_t marked_frame_rate(const ViewerPrefs& prefs) {
  const uint32_t cap = prefs.cell(Pref::MaxFps);
  // Zero stands for unset. Any other cap is returned as it is, even one the menu does not offer.
  return cap == 0 ? kDefaultMaxFps : cap;
}

uint16_t marked_screen_count(const ViewerPrefs& prefs) {
  const uint32_t count = prefs.cell(Pref::MaxMonitors);
  // The limit is applied in 32 bits before narrowing; otherwise 65537 would wrap to 1 instead of
  // becoming the limit.
  return count == 0 ? 1 : uint16_t(std::min<uint32_t>(count, kMaxMonitorsLimit));
}

ViewerMenu build_viewer_menu(const ViewerPrefs& prefs) {
  ViewerMenuItems items = build_items(prefs);
  Submenu frame_rate{"&Frame Rate", {}};
  for (const auto& rate : items.frame_rates)
    frame_rate.entries.push_back(entry(rate.item));
  Submenu screens{"&Screens", {}};
  for (const auto& count : items.screen_counts)
    screens.entries.push_back(entry(count.item));

  Submenu view{"&View", {}};
  view.entries.push_back(entry(items.network_stats));
  view.entries.push_back(entry(items.full_screen));
  view.entries.push_back(MenuEntry{std::move(frame_rate)});
  view.entries.push_back(MenuEntry{std::move(screens)});
  // The order of this list is the order in the menu. Copying a MenuItem copies only its handle, so
  // the entries still share state with items.
  for (const MenuItem& item :
       {items.full_resolution, items.ten_bit, items.reduce_color, items.throttle_unfocused,
        items.fps_in_title, items.swap_ctrl_meta, items.send_ctrl_alt_del, items.type_clipboard}) {
    view.entries.push_back(entry(item));
  }
  Submenu audio{"&Audio", {}};
  for (const MenuItem& item :
       {items.volume_up, items.volume_down, items.mute, items.play_when_unfocused}) {
    audio.entries.push_back(entry(item));
  }
  Submenu devices{"&Devices", {entry(items.usb_passthrough), entry(items.map_drive)}};

  auto bar = std::make_shared<MenuBar>();
  bar->append(std::move(view));
  bar->append(std::move(audio));
  bar->append(std::move(devices));
  // items is moved out last, since the menus above copy their handles from it.
  return ViewerMenu{std::move(items), std::move(bar)};
}

}  // namespace tavren::client
