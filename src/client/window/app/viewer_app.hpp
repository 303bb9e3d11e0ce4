#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "client/pref_setters.hpp"
#include "client/present/presenter.hpp"
#include "client/session/network_thread.hpp"
#include "client/session/session_handles.hpp"
#include "client/viewer_prefs.hpp"
#include "client/window/app/monitor_window_set.hpp"
#include "client/window/app/title_statistics.hpp"
#include "client/window/app/viewer_focus.hpp"
#include "client/window/app/viewer_keys.hpp"
#include "client/window/app/viewer_overlay.hpp"
#include "client/window/app/viewer_pointer.hpp"
#include "client/window/app/viewer_sound.hpp"
#include "client/window/app/viewer_time.hpp"
#include "client/window/demo/demo_source.hpp"
#include "client/window/flyout/flyout_menu.hpp"
#include "client/window/menu/menu_events.hpp"
#include "client/window/menu/viewer_menu.hpp"
#include "client/window/system/main_thread_clipboard.hpp"
#include "client/window/system/sdl_keyboard_grab.hpp"
#include "client/window/system/window_library.hpp"
#include "client_settings/settings_files.hpp"
#include "media/decode/decoded_frame.hpp"
#include "platform/clock.hpp"

namespace tavren::client {

// Starts the session once the main window and its presenter exist, with the size the host
// is asked for. Called at most once.
using StartNetwork = std::function<void(WindowStart start)>;

// A size as the log lines give it: "1280x720".
inline std::string size_text(uint32_t width, uint32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// What a run of the viewer window starts from.
struct ViewerAppSetup {
  std::string title;
  uint32_t width = 0;  // the main window's initial inner size, logical pixels
  uint32_t height = 0;
  // The cells shared with the network side; none in the demo, which has no session.
  std::shared_ptr<SessionHandles> session;
  StartNetwork start_network;
  // The demo's picture source, in place of the session's frames.
  std::optional<DemoSource> demo;
  // The clipboard the session reaches through this loop; none in the demo.
  std::shared_ptr<MainThreadClipboard> clipboard;
};

// The viewer's window-side state: one per run, used on the main thread only.
struct ViewerApp {
  explicit ViewerApp(ViewerAppSetup setup, ViewerPrefs& prefs = viewer_prefs(),
                     client_settings::SettingsEnv settings = {},
                     platform::MonotonicNow clock = platform::monotonic_now);
  ViewerApp(const ViewerApp&) = delete;
  ViewerApp& operator=(const ViewerApp&) = delete;

  TimePoint now() const { return clock(); }

  // What the run started from.
  std::string title;
  uint32_t initial_width;
  uint32_t initial_height;
  std::shared_ptr<SessionHandles> session;
  StartNetwork start_network;
  std::optional<DemoSource> demo;
  std::shared_ptr<MainThreadClipboard> clipboard;
  ViewerPrefs& prefs;
  PrefSetters setters;
  platform::MonotonicNow clock;
  MenuEventQueue* menu_clicks = &menu_events();
  // Reads the clipboard's text for typing; nothing when it holds none.
  std::function<std::optional<std::string>()> read_clipboard_text;

  // The main window, made by the first resume. The menu bar is there only when it could be
  // attached; the items exist either way.
  std::shared_ptr<AppWindow> main_window;
  std::shared_ptr<MenuBar> menu_bar;
  std::optional<WindowId> menu_window_handle;
  std::optional<ViewerMenuItems> menu_items;
  // After the windows, so that it goes first.
  std::unique_ptr<Presenter> presenter;
  // The full-screen menu, while the main window is in full screen; it goes before both.
  std::unique_ptr<FlyoutMenu> flyout;
  TimePoint last_flyout_pass;

  MonitorWindowSet& monitors() { return monitors_; }
  const MonitorWindowSet& monitors() const { return monitors_; }

 private:
  MonitorWindowSet monitors_;

 public:
  std::optional<PhysicalSize> last_render_target;
  ViewerKeys& keys() { return keys_; }
  const ViewerKeys& keys() const { return keys_; }
  ViewerPointer& pointer() { return pointer_; }
  const ViewerPointer& pointer() const { return pointer_; }
  ViewerFocus& focus() { return focus_; }
  const ViewerFocus& focus() const { return focus_; }

 private:
  // The process's keyboard capture, which takes the desktop's own combinations for the host.
  ViewerKeys keys_{viewer_keyboard_hook()};
  ViewerPointer pointer_;
  ViewerFocus focus_;

 public:
  // The full-screen menu has the pointer; its events go there first.
  bool flyout_has_pointer = false;

  // The main window's picture and title.
  std::optional<media::DecodedFrame> last_frame;
  std::optional<media::CpuFrame> placeholder_frame;

  TitleAndStatistics& title_stats() { return title_stats_; }
  const TitleAndStatistics& title_stats() const { return title_stats_; }
  ViewerOverlay& overlay() { return overlay_; }
  const ViewerOverlay& overlay() const { return overlay_; }
  ViewerSound& sound() { return sound_; }
  const ViewerSound& sound() const { return sound_; }

 private:
  TitleAndStatistics title_stats_;
  ViewerOverlay overlay_;
  ViewerSound sound_;
};

}  // namespace tavren::client
