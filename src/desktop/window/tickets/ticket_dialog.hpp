#pragma once

#include "desktop/window/launcher_app.hpp"

namespace tavren::desktop {

inline constexpr float kTicketDialogWidth = 480.0f;

// The "Open a ticket" dialog's content; true when it asks to close.
bool show_ticket_dialog_body(LauncherApp& app);

}  // namespace tavren::desktop
