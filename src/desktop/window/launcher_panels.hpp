#pragma once

#include <functional>

#include "desktop/window/launcher_app.hpp"

namespace tavren::desktop {

// The hint line at the foot of each page.
std::string_view page_hints(const LauncherView& view);

// The top bar, the hints bar, the central panel with its scroll area, and the shortcuts
// window when it is open.
void show_window_panels(LauncherApp& app, WindowControl& window);

// The modal dialogs over the dimmed window.
void show_window_dialogs(LauncherApp& app);

// A modal dialog with the window's frame, centred, `content_width` wide; `content` draws
// it and returns true to ask it to close. True when the dialog asks to close: the content
// did, or the user clicked the backdrop or pressed Esc while it was topmost. A dialog whose
// height changed asks `pacing` for the frame that draws it at its new size.
bool show_modal_dialog(const char* id, float content_width, FramePacing& pacing,
                       const std::function<bool()>& content);

}  // namespace tavren::desktop
