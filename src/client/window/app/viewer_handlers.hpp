#pragma once

#include <string>

#include "client/window/app/viewer_app.hpp"
#include "client/window/system/window_library.hpp"

namespace tavren::client {

// The event loop's resumed notification: the first one makes the main window, its
// presenter and menu bar, and starts the session; later ones change nothing.
void handle_resumed(ViewerApp& app, WindowLibrary& loop);

// One event of one of the viewer's windows.
void handle_window_event(ViewerApp& app, WindowLibrary& loop, WindowId window,
                         const WindowEvent& event);

// The end of every loop iteration, the window side's clock: focus, the monitors' windows,
// the menu's clicks, the pointer over the monitors' windows, the diagnostics and the redraw
// pacing, in this order.
void handle_about_to_wait(ViewerApp& app, WindowLibrary& loop);

// How every viewer window's presenter is made.
PresenterOptions viewer_presenter_options(const ViewerApp& app);

// A click on the menu item with this identifier; one that matches no item is ignored.
void handle_menu_event(ViewerApp& app, const std::string& id);

// The main window has this inner size now: its surface follows, and the host is told of a
// new size (never of a zero one). A surface that cannot follow ends the loop: false then.
bool main_window_resized(ViewerApp& app, WindowLibrary& loop, PhysicalSize size);

// Every redraw of the main window.
void redraw_main_window(ViewerApp& app, WindowLibrary& loop);
void redraw_monitor_window(ViewerApp& app, MonitorWindow& window);

// The menu's check marks brought in line with the preferences, the overlay and the mute.
void sync_menu_marks(ViewerApp& app);

}  // namespace tavren::client
