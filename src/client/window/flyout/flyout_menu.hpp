#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "client/audio/playback_volume.hpp"
#include "client/present/presenter.hpp"
#include "client/viewer_prefs.hpp"
#include "client/window/system/window_event.hpp"
#include "platform/error.hpp"

struct ImGuiContext;
struct SDL_Window;

namespace tavren::client {

// A choice made in the full-screen menu, for the main window's redraw to carry out.
inline constexpr uint8_t kNoFlyoutCommand = 255;
struct FlyoutCommand {
  uint8_t code = kNoFlyoutCommand;  // the item, 0 to 12
  bool ticked = false;              // a check item's new state
  uint16_t value = 0;               // the screen count chosen
  friend bool operator==(const FlyoutCommand&, const FlyoutCommand&) = default;
};

// A rectangle of the main window in physical pixels.
struct FlyoutBox {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
  bool holds(float x, float y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// The menu of a full-screen main window: a toolbar along its top edge, drawn with its own
// toolkit context over the video in the main window's frame. It is shown while the pointer
// is in the top 12 pixels or over its row, sees the main window's events first while shown
// and keeps the pointer's; a choice waits as a FlyoutCommand. Main thread only.
class FlyoutMenu {
 public:
  static constexpr float kRevealStrip = 12.0f;

  // `stats_visible` is the Network Stats tick it starts with.
  static Result<std::unique_ptr<FlyoutMenu>> create(bool stats_visible);
  ~FlyoutMenu();
  FlyoutMenu(const FlyoutMenu&) = delete;
  FlyoutMenu& operator=(const FlyoutMenu&) = delete;

  // Whether a pointer at (x, y) belongs to the menu: in the top strip, over its row as last
  // laid out, dragging one of its items or holding a button pressed on it.
  bool wants_pointer_at(float x, float y) const;
  // The pointer moved to (x, y): whether the menu shows for it, as wants_pointer_at. Once it
  // does not, its row is gone from the screen and no longer counts, so that only the top
  // strip shows it again.
  bool shows_for_pointer_at(float x, float y);
  // One event of the main window while the menu is shown: true when the menu keeps it, which
  // then goes no further. The pointer's events are its own; a key only while the toolkit
  // wants the keyboard (an item held or dragged), the others being the host's as ever. A
  // button's or a key's release goes where its press went.
  bool offer(const WindowEvent& event);

  // One pass of the menu for a window of `size`: the input since the last, the items with the
  // preferences as they are now and the volume when the session has one, the hover and the
  // chosen command. `seconds` since the last pass.
  void lay_out(PhysicalSize size, const ViewerPrefs& prefs, const std::optional<VolumeCell>& volume,
               double seconds);
  // Draws the last pass into the frame's target, over what is there.
  void paint(const DrawTarget& target);
  // The frame was shown without the menu.
  void painted_hidden() { on_screen_ = false; }
  // Whether the window shows something else than the menu as it is, shown or not.
  bool needs_paint(bool shown) const;

  bool hovered() const { return hovered_; }
  bool statistics_ticked() const { return statistics_tick_; }
  std::optional<uint32_t> saved_volume() const { return saved_volume_; }
  // The pending choice, leaving none.
  std::optional<FlyoutCommand> take_command();
  // Where the item with this text stood in the last pass.
  std::optional<FlyoutBox> item_box(std::string_view text) const;
  // The tooltip shown in the last pass, if any.
  const std::string& tooltip_shown() const { return tooltip_; }

 private:
  explicit FlyoutMenu(bool stats_visible);
  Status start();
  static constexpr size_t kButtons = 3;

  bool take_button(uint8_t button, bool pressed);
  bool take_key(const window_event::Key& key, bool wanted);
  void feed_input(double seconds, PhysicalSize size);
  void show_items(const ViewerPrefs& prefs, const std::optional<VolumeCell>& volume);
  void show_volume(const VolumeCell& volume);
  void show_screens(const ViewerPrefs& prefs);
  void place(float width);
  bool check_item(const char* text, bool* ticked, const char* tooltip = nullptr);
  bool button_item(const char* text, const char* tooltip = nullptr);
  void note_item(const char* text, const char* tooltip);
  void choose(uint8_t code, bool ticked = false, uint16_t value = 0);

  ImGuiContext* context_ = nullptr;
  bool renderer_started_ = false;
  bool renderer_failed_ = false;     // it draws nothing then
  SDL_Window* gl_window_ = nullptr;  // where its GL objects were made, to release them there
  void* gl_context_ = nullptr;
  float pointer_x_ = -3.4e38f;
  float pointer_y_ = -3.4e38f;
  std::array<bool, kButtons> buttons_down_{};
  std::array<bool, kButtons> buttons_pressed_{};
  uint32_t menu_buttons_ = 0;     // pressed on the menu and still held
  uint32_t host_buttons_ = 0;     // pressed elsewhere and still held
  std::set<int32_t> keys_taken_;  // pressed while the menu wanted the keyboard, still held
  float wheel_ = 0;
  bool dragging_ = false;
  bool hovered_ = false;
  std::optional<FlyoutBox> row_;
  std::map<std::string, FlyoutBox, std::less<>> items_;
  bool first_in_row_ = true;
  std::optional<FlyoutCommand> command_;
  bool statistics_tick_ = false;
  std::optional<uint32_t> saved_volume_;
  std::string tooltip_;
  bool laid_out_ = false;
  uint64_t signature_ = 0;
  uint64_t painted_signature_ = 0;
  bool on_screen_ = false;
};

}  // namespace tavren::client
