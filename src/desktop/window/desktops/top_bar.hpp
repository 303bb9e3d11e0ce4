#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "desktop/window/launcher_app.hpp"

namespace tavren::desktop {

// Brand mark and wordmark; off the settings page also the deployment chooser and "Settings".
void show_top_bar(LauncherApp& app, bool on_settings_page);

// The hint of the page, or "F1 shortcuts" when narrow; on the list, the sign-in state at the
// right end.
void show_hints_bar(const LauncherApp& app, std::string_view hint);

// The chooser's entries: the trusted deployments, then the signed-in portal if it is not one.
std::vector<std::string> chooser_deployments(LauncherApp& app);

// Opens "Connect to a server" with an empty address.
void open_connect_dialog(LauncherPages& pages);

inline constexpr float kConnectDialogWidth = 440.0f;
// The dialog's body; true when it asks to close.
bool show_connect_dialog_body(LauncherApp& app);

}  // namespace tavren::desktop
