/*
 * Draws whichever page app.pages.view holds, with one handler for each kind of page.
 */
#include "desktop/window/central_panel.hpp"

#include "desktop/window/desktops/desktop_list.hpp"
#include "desktop/window/editor/connection_editor.hpp"
#include "desktop/window/settings/settings_page.hpp"
#include "desktop/window/style/native/widgets.hpp"
#include "protocol/overloaded.hpp"

namespace tavren::desktop {

void show_central_panel(LauncherApp& app) {
  std::visit(protocol::Overloaded{
                 [&](ListPage&) {
                   // The visited ListPage stays unnamed: the account panel's "Open Deployments"
                   // button assigns app.pages.view, which ends that page, so nothing may use it
                   // once the list is drawn.
                   show_desktop_list(app);
                   if (const auto& failure = app.settings.save_failure())
                     style::show_notice(*failure, true);
                 },
                 [&](EditorPage& page) { editor::show_connection_editor_frame(app, page); },
                 [&](SettingsPage& page) { settings_page::show_settings_frame(app, page); },
             },
             app.pages.view);
}

}  // namespace tavren::desktop
