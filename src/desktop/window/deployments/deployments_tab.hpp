#pragma once

#include <string_view>

#include "desktop/trust/trust_view.hpp"
#include "desktop/window/launcher_app.hpp"

namespace tavren::desktop::deployments {

// The settings page's Deployments tab: the trusted roots with a two-step removal, adding a
// portal's root through the trust prompt, and the outcome of the last of these. True
// while a fetch is pending, so that the window keeps drawing.
bool show_deployments_tab(trust::TrustView& view, const trust::TrustViewEnv& env = {});

// The desktops panel's line about the signed-in portal's root; on a problem its button
// fills the address field and opens this tab in place of whatever the panel showed.
void show_signed_in_root_notice(const trust::TrustNotice& notice, std::string_view portal,
                                std::string& typed_address, LauncherView& view);

// "SHA-256 ab:cd:...  added 2026-12-16": the added note's date, or the whole note when it
// is 10 bytes or shorter or a cut would split a character.
std::string trust_entry_line(const client_settings::TrustedRoot& root);

}  // namespace tavren::desktop::deployments
