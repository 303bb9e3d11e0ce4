#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "client/viewer_prefs.hpp"
#include "client/window/menu/menu_model.hpp"

namespace tavren::client {

struct FrameRateItem {
  uint32_t fps = 0;
  MenuItem item;
};
struct ScreenCountItem {
  uint16_t count = 0;
  MenuItem item;
};

// One check item per option, in order: "30 fps (default)" and "{} fps", marked when it is
// the current value.
std::vector<FrameRateItem> build_frame_rate_menu(std::span<const uint32_t> options,
                                                 std::optional<uint32_t> current);
// One check item per option: "1 Screen (default)" and "{} Screens", marked when current.
std::vector<ScreenCountItem> build_screen_count_menu(std::span<const uint16_t> options,
                                                     uint16_t current);

// The viewer's menu items, which live as long as its window state whether or not a bar
// could show them.
struct ViewerMenuItems {
  MenuItem network_stats;
  MenuItem full_screen;
  MenuItem full_resolution;
  MenuItem ten_bit;
  MenuItem reduce_color;
  MenuItem throttle_unfocused;
  MenuItem fps_in_title;
  MenuItem swap_ctrl_meta;
  MenuItem send_ctrl_alt_del;
  MenuItem type_clipboard;
  MenuItem volume_up;
  MenuItem volume_down;
  MenuItem mute;
  MenuItem play_when_unfocused;
  MenuItem usb_passthrough;
  MenuItem map_drive;
  std::vector<FrameRateItem> frame_rates;
  std::vector<ScreenCountItem> screen_counts;
};

struct ViewerMenu {
  ViewerMenuItems items;
  std::shared_ptr<MenuBar> bar;  // View, Audio and Devices
};

// Every item with its first check state from the preference cells, and the bar holding them.
ViewerMenu build_viewer_menu(const ViewerPrefs& prefs);

// What the frame-rate and screen-count items mark: the cap, 30 while unset; the screen
// count capped at 4, 1 while unset.
uint32_t marked_frame_rate(const ViewerPrefs& prefs);
uint16_t marked_screen_count(const ViewerPrefs& prefs);

}  // namespace tavren::client
