#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "client/pref_setters.hpp"
#include "client/present/presenter.hpp"
#include "client/session/network_thread.hpp"
#include "client/session/session_handles.hpp"
#include "client/viewer_prefs.hpp"
#include "client/window/app/main_picture.hpp"
#include "client/window/app/monitor_window_set.hpp"
#include "client/window/app/title_statistics.hpp"
#include "client/window/app/viewer_flyout.hpp"
#include "client/window/app/viewer_focus.hpp"
#include "client/window/app/viewer_keys.hpp"
#include "client/window/app/viewer_menu_bar.hpp"
#include "client/window/app/viewer_overlay.hpp"
#include "client/window/app/viewer_pointer.hpp"
#include "client/window/app/viewer_sound.hpp"
#include "client/window/app/viewer_time.hpp"
#include "client/window/demo/demo_source.hpp"
#include "client/window/system/main_thread_clipboard.hpp"
#include "client/window/system/sdl_keyboard_grab.hpp"
#include "client/window/system/window_library.hpp"
#include "client_settings/settings_files.hpp"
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

// The viewer's window side: one per run, used on the main thread only. It keeps what the run
// started from and the main window with its presenter; everything else lives in the parts
// a person would name, each owning its state: the keys and their capture, the pointer and
// the cursor, the focus, the menu bar and the full-screen menu, the monitors' windows, the
// main window's picture, the titles and statistics, the overlay and the sound.
class ViewerApp {
 public:
  explicit ViewerApp(ViewerAppSetup setup, ViewerPrefs& prefs = viewer_prefs(),
                     client_settings::SettingsEnv settings = {},
                     platform::MonotonicNow clock = platform::monotonic_now);
  ViewerApp(const ViewerApp&) = delete;
  ViewerApp& operator=(const ViewerApp&) = delete;

  TimePoint now() const { return clock_(); }
  const platform::MonotonicNow& clock() const { return clock_; }

  // What the run started from.
  const std::string& title() const { return title_; }
  uint32_t initial_width() const { return initial_width_; }
  uint32_t initial_height() const { return initial_height_; }
  // None in the demo, which has no session.
  SessionHandles* session() const { return session_.get(); }
  // The session's start, handed out once.
  StartNetwork take_start_network() { return std::exchange(start_network_, nullptr); }
  DemoSource* demo() { return demo_ ? &*demo_ : nullptr; }
  MainThreadClipboard* clipboard() const { return clipboard_.get(); }
  ViewerPrefs& prefs() const { return prefs_; }
  PrefSetters& setters() { return setters_; }
  // The clipboard's text for typing; nothing when it holds none.
  std::optional<std::string> read_clipboard_text() const {
    return read_clipboard_text_ ? read_clipboard_text_() : std::nullopt;
  }
  void set_clipboard_reader(std::function<std::optional<std::string>()> reader) {
    read_clipboard_text_ = std::move(reader);
  }

  // The main window and its presenter, made by the first resume.
  const std::shared_ptr<AppWindow>& main_window() const { return main_window_; }
  Presenter* presenter() const { return presenter_.get(); }
  void set_main_window(std::shared_ptr<AppWindow> window, std::unique_ptr<Presenter> presenter) {
    main_window_ = std::move(window);
    presenter_ = std::move(presenter);
  }

  ViewerKeys& keys() { return keys_; }
  const ViewerKeys& keys() const { return keys_; }
  ViewerPointer& pointer() { return pointer_; }
  const ViewerPointer& pointer() const { return pointer_; }
  ViewerFocus& focus() { return focus_; }
  const ViewerFocus& focus() const { return focus_; }
  ViewerMenuBar& menu_bar() { return menu_bar_; }
  const ViewerMenuBar& menu_bar() const { return menu_bar_; }
  ViewerFlyout& flyout() { return flyout_; }
  const ViewerFlyout& flyout() const { return flyout_; }
  MonitorWindowSet& monitors() { return monitors_; }
  const MonitorWindowSet& monitors() const { return monitors_; }
  MainPicture& picture() { return picture_; }
  TitleAndStatistics& title_stats() { return title_stats_; }
  const TitleAndStatistics& title_stats() const { return title_stats_; }
  ViewerOverlay& overlay() { return overlay_; }
  const ViewerOverlay& overlay() const { return overlay_; }
  ViewerSound& sound() { return sound_; }
  const ViewerSound& sound() const { return sound_; }

 private:
  std::string title_;
  uint32_t initial_width_;
  uint32_t initial_height_;
  std::shared_ptr<SessionHandles> session_;
  StartNetwork start_network_;
  std::optional<DemoSource> demo_;
  std::shared_ptr<MainThreadClipboard> clipboard_;
  ViewerPrefs& prefs_;
  PrefSetters setters_;
  platform::MonotonicNow clock_;
  std::function<std::optional<std::string>()> read_clipboard_text_;

  // The process's keyboard capture, which takes the desktop's own combinations for the host.
  ViewerKeys keys_{viewer_keyboard_hook()};
  // The windows and what draws into them, in this order, so that each goes before what it
  // draws into: the full-screen menu before the presenter, the presenter before the windows.
  std::shared_ptr<AppWindow> main_window_;
  ViewerMenuBar menu_bar_;
  std::unique_ptr<Presenter> presenter_;
  ViewerFlyout flyout_;
  MonitorWindowSet monitors_;
  MainPicture picture_;

  ViewerPointer pointer_;
  ViewerFocus focus_;
  TitleAndStatistics title_stats_;
  ViewerOverlay overlay_;
  ViewerSound sound_;
};

}  // namespace tavren::client
