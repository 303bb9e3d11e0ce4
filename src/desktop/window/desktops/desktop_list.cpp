/*
 * Draws the list page from top to bottom each frame: account card, heading, summary, filter row,
 * then the rows or a card that says why there are none. One FocusOrder passes through the parts in
 * drawing order and is finished after them. The summary and the list query the same row cache with
 * the same sources, so the second query finds the first one's work done. A row's action is
 * collected in a slot while drawing and applied at the end.
 */
#include "desktop/window/desktops/desktop_list.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>

#include "client_settings/trust_list.hpp"
#include "desktop/window/desktops/account_panel.hpp"
#include "desktop/window/desktops/card_frame.hpp"
#include "desktop/window/desktops/focus_order.hpp"
#include "desktop/window/desktops/list_rows.hpp"
#include "desktop/window/desktops/new_connection_button.hpp"
#include "desktop/window/desktops/row_action.hpp"
#include "desktop/window/desktops/row_card.hpp"
#include "desktop/window/native/imgui_steering.hpp"
#include "desktop/window/style/native/fonts.hpp"
#include "desktop/window/style/native/palette.hpp"
#include "desktop/window/style/native/widgets.hpp"
#include "platform/text.hpp"

namespace tavren::desktop {
namespace {

// About one display refresh.
constexpr std::chrono::milliseconds kAnimationFrame{16};

void weak_label(std::string_view text) {
  // The text goes in as an argument, so a percent sign in it is not read as a format, and with its
  // length, since a string_view need not end in a null byte.
  ImGui::PushStyleColor(ImGuiCol_Text, style::kTextWeak.vec());
  ImGui::TextWrapped("%.*s", static_cast<int>(text.size()), text.data());
  ImGui::PopStyleColor();
}

void strong_label(std::string_view text) {
  style::FontScope strong(style::TextRole::ShortcutsTitle);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

void space(float points) {
  ImGui::Dummy(ImVec2(0.0f, points));
}

std::optional<SignedInScope> scope_of(const signin::Account& account) {
  if (!account.signed_in) return std::nullopt;
  return SignedInScope{account.signed_in->portal, account.signed_in->tenant};
}

std::optional<std::string_view> signed_in_portal(const signin::Account& account) {
  if (!account.signed_in) return std::nullopt;
  return account.signed_in->portal;
}

// Null unless the account is signed in and its list has arrived, so a list left in the account
// without a sign-in does not count. The pointer leads into the account and holds until that list
// is replaced.
const std::vector<portal::Desktop>* listed_desktops(const signin::Account& account) {
  return account.signed_in && account.desktops ? &*account.desktops : nullptr;
}

// The result holds references and views into `app`, so it is built anew for each query and must
// not outlive a change to the settings or the account.
RowSources row_sources(const LauncherApp& app) {
  return {app.settings.connections,     app.settings.generation(),
          listed_desktops(app.account), app.account.desktops_generation,
          scope_of(app.account),        app.desktops.chosen_deployment};
}

// The app is not const here because the query may refresh the cache. The saved rows are counted
// without the filter, so the summary stays the same while the user types one.
std::string summary_line(LauncherApp& app) {
  const std::size_t saved_rows = app.desktops.rows.rows.unfiltered_saved_rows(row_sources(app));
  const auto* desktops = listed_desktops(app.account);
  return list_summary_text(desktops != nullptr, desktops ? desktops->size() : 0,
                           signed_in_portal(app.account).value_or(""), saved_rows);
}

void show_filter_row(LauncherApp& app, FocusOrder& focus) {
  const float available = ImGui::GetContentRegionAvail().x;
  // Leaves 200 points beside the field where there is room: 500 available gives a width of 300,
  // while 300 gives the minimum of 140 and 700 the maximum of 420.
  const float width = std::clamp(available - 200.0f, 140.0f, 420.0f);
  // The flag is cleared as it is used, so the focus is requested once and not in every frame. The
  // request applies to the next widget, so it has to come before the field.
  if (app.desktops.focus_filter) {
    app.desktops.focus_filter = false;
    ImGui::SetKeyboardFocusHere();
  }
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12.0f, 10.0f));
  ImGui::SetNextItemWidth(width);
  // The page's own focus order tabs to and from it; ImGui's tabbing would pull the focus
  // back into it, its only text field.
  {
    const OutOfImGuiTabbing own_order;
    ImGui::InputTextWithHint("##filter", "Filter desktops    /", &app.desktops.filter_text);
  }
  ImGui::PopStyleVar();
  // Reads ImGui's last item, so no other item may be drawn between the field and this call.
  focus.add_last_item();
  if (ImGui::IsItemActive()) {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    // The ring goes straight to the draw list and is no item, so the rectangle read below for the
    // add button is still the field's.
    ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x - 2.0f, min.y - 2.0f),
                                        ImVec2(max.x + 2.0f, max.y + 2.0f), style::kAccent.packed(),
                                        9.0f, 0, 2.0f);
  }
  show_add_connection(app, focus, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().y);
}

// The first matching reason wins. A filter is tested first because it can empty a list that has
// rows; one made up of spaces counts as none and falls through to the account's state.
void show_empty_list(const LauncherApp& app) {
  show_card_frame([&](float) {
    if (!platform::trim_unicode_space(app.desktops.filter_text).empty()) {
      strong_label("Nothing matches that filter");
      weak_label("Filtering looks at names, desktops, tenants and addresses.");
    } else if (!app.account.signed_in) {
      strong_label("No desktops yet");
      ImGui::TextWrapped(
          "Sign in above to see the desktops assigned to you, or open a ticket from New "
          "connection.");
      weak_label(
          "A desktop you save remembers where a machine is and what to call it. It never "
          "stores a password or token.");
    } else if (!app.account.desktops) {
      strong_label("Your desktops are listed here once the portal answers");
    } else {
      strong_label("No desktops are assigned to you here");
      weak_label("Desktops you save, from a ticket or another portal, are listed here too.");
    }
  });
}

}  // namespace

// A viewer that has not learned its host yet is skipped, so the result can be shorter than
// `launched`.
std::vector<std::string> running_hosts(const std::vector<StartedViewer>& launched) {
  std::vector<std::string> hosts;
  for (const StartedViewer& viewer : launched) {
    if (viewer.session.host) hosts.push_back(*viewer.session.host);
  }
  return hosts;
}

// Null when signed out or when another deployment is chosen; otherwise a pointer into the account,
// valid while that sign-in stays in place.
const portal::SignedIn* counted_identity(const LauncherApp& app) {
  const auto& signed_in = app.account.signed_in;
  if (!signed_in) return nullptr;
  if (app.desktops.chosen_deployment && *app.desktops.chosen_deployment != signed_in->portal)
    return nullptr;
  return &*signed_in;
}

void show_desktop_list(LauncherApp& app) {
  // Made before anything is drawn, since it records which item has the focus as the frame starts.
  FocusOrder focus;
  const std::vector<std::string> names =
      deployment_names(trust::cached_trust_list(app.trust).roots);
  show_card_frame([&](float width) { show_portal_desktops_panel(app, names, width, focus); });

  space(20.0f);
  {
    style::FontScope heading(style::TextRole::Heading);
    ImGui::TextUnformatted("Desktops");
  }
  weak_label(summary_line(app));
  space(12.0f);
  show_filter_row(app, focus);
  space(12.0f);

  // The connecting host is a view into the account's pending request, so the context is good for
  // this frame's drawing only.
  const RowContext context{
      now_unix_ms(app), running_hosts(app.launched),
      app.account.connecting ? std::optional<std::string_view>(app.account.connecting->request.host)
                             : std::nullopt};
  ListRowsCache& cache = app.desktops.rows.rows;
  const std::vector<ListRow>& rows = cache.rows(row_sources(app), app.desktops.filter_text);
  RowActionSlot slot;
  if (rows.empty()) {
    show_empty_list(app);
  } else {
    const bool animating = show_rows(app, rows, cache.rows_generation(), app.desktops.rows.marks,
                                     context, slot, focus);
    // A pulsing chip moves with time, not with input: it asks for the next frame itself.
    if (animating) app.pacing.repaint_within(kAnimationFrame);
  }
  // The id matches because the field was drawn under the same id stack as this line. The field is
  // already drawn by now, so the flag makes the next frame's filter row request the keyboard focus
  // for it. Without a move, finish returns 0.
  if (const WidgetId moved = focus.finish(); moved == ImGui::GetID("##filter")) {
    app.desktops.focus_filter = true;
  }
  // Applied after the last use of `rows` and `context`: both point into the app's lists, which an
  // action may change.
  if (slot.action()) apply_row_action(app, *slot.action());
  space(20.0f);
}

}  // namespace tavren::desktop
