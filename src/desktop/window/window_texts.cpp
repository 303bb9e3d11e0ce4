/*
 * Passes text that came from users, portals or files to the fallback fonts in app.faces. Lists
 * that may be long are walked only after their generation changed; the smaller, often changing
 * state is noted on each call. A new text of the window that may hold any script has to be added
 * to one of these two groups, or its characters may be missing from the atlas.
 */
#include "desktop/window/window_texts.hpp"

#include <utility>

#include "desktop/window/launcher_app.hpp"

namespace tavren::desktop {
namespace {

void note_if(style::FallbackFonts& fonts, const std::optional<std::string>& text) {
  if (text) fonts.note(*text);
}

void note_saved_and_listed(LauncherApp& app) {
  const NotedLists lists{app.settings.generation(), app.account.desktops_generation};
  // Stores the new pair and compares the old one in a single step. A change of either number walks
  // both lists: (4, 6) followed by (4, 7) notes the connections again as well.
  if (std::exchange(app.faces.noted_lists, lists) == lists) return;
  style::FallbackFonts& fonts = app.faces.fonts;
  for (const auto& [id, connection] : app.settings.connections) {
    fonts.note(connection.name);
    fonts.note(connection.desktop);
    fonts.note(connection.tenant);
    note_if(fonts, connection.portal);
  }
  // Code that replaces the desktops must also change desktops_generation, or the new names are not
  // noted.
  if (app.account.desktops) {
    for (const portal::Desktop& desktop : *app.account.desktops) {
      fonts.note(desktop.display_name);
      fonts.note(desktop.host);
    }
  }
}

// No generation guards these texts: they may change with each key typed and are few enough to go
// through every time.
void note_typed_and_told(LauncherApp& app) {
  style::FallbackFonts& fonts = app.faces.fonts;
  note_if(fonts, app.account.list_error);
  if (app.account.notice) fonts.note(app.account.notice->text);
  // A few roots, and the cache is dropped whenever the file changes.
  if (app.trust.trust_list_cache) {
    for (const client_settings::TrustedRoot& root : app.trust.trust_list_cache->roots) {
      fonts.note(root.source);
      fonts.note(root.subject);
    }
    note_if(fonts, app.trust.trust_list_cache->problem);
  }
  note_if(fonts, app.desktops.chosen_deployment);
  fonts.note(app.desktops.filter_text);
  fonts.note(app.trust.typed_address);
  for (const auto& [key, notice] : app.notices.all())
    fonts.note(notice.text);
  note_if(fonts, app.settings.save_failure());
  if (const auto& about = app.notices.about()) fonts.note(about->text);
  if (app.trust.tab_notice) fonts.note(app.trust.tab_notice->text);
  if (app.trust.signed_in_notice) fonts.note(app.trust.signed_in_notice->text);
  if (app.pages.connect_dialog) {
    fonts.note(app.pages.connect_dialog->address);
    note_if(fonts, app.pages.connect_dialog->error);
  }
  if (const auto* editor = std::get_if<EditorPage>(&app.pages.view)) {
    fonts.note(editor->connection.name);
    fonts.note(editor->portal_text);
    note_if(fonts, editor->error);
  }
}

}  // namespace

void note_window_texts(LauncherApp& app) {
  note_saved_and_listed(app);
  note_typed_and_told(app);
}

}  // namespace tavren::desktop
