#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "desktop/window/desktops/focus_order.hpp"
#include "desktop/window/launcher_app.hpp"

namespace tavren::desktop {

// The account panel at the head of the list: the signed-in status with its lines, or the
// sign-in wait, or a sign-in prompt; then the account and Portal notices.
void show_portal_desktops_panel(LauncherApp& app, const std::vector<std::string>& deployments,
                                float width, FocusOrder& focus);

// "Sign in" of the prompt: checks the chosen address and starts the browser sign-in.
void sign_in_to_chosen(LauncherApp& app);

// The line of the signed-in status.
std::string signed_in_text(const portal::SignedIn& identity, std::uint64_t now_unix_ms);

}  // namespace tavren::desktop
