/*
 * Draws the ticket dialog's content as a column: explainer, path field, notice, save offer and
 * close button. The path field passes its text to open_ticket_input, and the rows below it read
 * the notice under TicketOrigin and the ticket in app.tickets.last. The state is kept in
 * LauncherApp between frames; the body itself only reports whether the dialog should close.
 */
#include "desktop/window/tickets/ticket_dialog.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include <fmt/format.h>

#include "desktop/window/editor/connection_editor.hpp"
#include "desktop/window/style/native/palette.hpp"
#include "desktop/window/style/native/widgets.hpp"
#include "desktop/window/style/native/window_style.hpp"
#include "desktop/window/tickets/open_ticket.hpp"

namespace tavren::desktop {
namespace {

void show_ticket_explainer() {
  ImGui::PushStyleColor(ImGuiCol_Text, style::kTextWeak.vec());
  ImGui::TextWrapped(
      "A ticket is a one-time pass to one machine, and it expires within seconds. Tavren tickets "
      "(.tavren) and older ones (.vesk) both open. Paste a path or a tavren:// link, or drop the "
      "file on this window.");
  ImGui::PopStyleColor();
}

void show_ticket_path_row(LauncherApp& app) {
  // Leaves 110 points for the Open button, but the field keeps at least 200: with 500 available it
  // is 390 wide, with 250 it is 200 and not 140.
  const float width = std::max(ImGui::GetContentRegionAvail().x - 110.0f, 200.0f);
  ImGui::SetNextItemWidth(width);
  // The dialog is this field: the keyboard goes there as it opens.
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  const bool entered =
      ImGui::InputTextWithHint("##ticket-path", "path to a .tavren or .vesk file",
                               &app.tickets.path, ImGuiInputTextFlags_EnterReturnsTrue);
  style::paint_focus_outline(style::kWidgetRounding);
  ImGui::SameLine();
  const bool clicked = style::show_action_button("Open", true).clicked;
  if (entered || clicked) {
    // A copy, because open_ticket_input takes a view: the text stays valid even if
    // app.tickets.path changes during the call.
    const std::string path = app.tickets.path;
    open_ticket_input(app, path);
  }
}

bool ticket_host_saved(const SettingsCopy& settings, const protocol::VeskDescriptor& ticket) {
  // Compares host ids, not names; a saved connection without a host_id never matches.
  return std::any_of(settings.connections.begin(), settings.connections.end(),
                     [&](const auto& entry) {
                       return entry.second.host_id && *entry.second.host_id == ticket.host;
                     });
}

// True when the editor was opened, which closes the dialog.
bool show_save_ticket_row(LauncherApp& app) {
  if (!app.tickets.last || ticket_host_saved(app.settings, *app.tickets.last)) return false;
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(fmt::format("{} is not saved yet.", app.tickets.last->desktop).c_str());
  ImGui::SameLine();
  if (!style::show_action_button("Save as a connection", false).clicked) return false;
  app.pages.view = editor::open_connection_editor(connection_from_ticket(*app.tickets.last));
  app.pages.ticket_dialog_open = false;
  // The notice is about the ticket now being saved; left in place, it would be found again when
  // the dialog next opens.
  app.notices.remove(TicketOrigin{});
  return true;
}

bool show_close_row() {
  // ImGui adds its item spacing after the dummy, so the two make 12 points together: with a
  // spacing of 8 the dummy is 4 high.
  ImGui::Dummy(ImVec2(0.0f, 12.0f - ImGui::GetStyle().ItemSpacing.y));
  constexpr std::string_view kClose = "Close";
  // The button's width, text plus padding on both sides, must be known before it is drawn so that
  // it can end at the right edge.
  const float width = ImGui::CalcTextSize(kClose.data(), kClose.data() + kClose.size()).x +
                      2.0f * style::kButtonPaddingX;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - width);
  return style::show_action_button(kClose, false).clicked;
}

}  // namespace

bool show_ticket_dialog_body(LauncherApp& app) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kTicketDialogWidth);
  style::show_dialog_title("Open a ticket");
  show_ticket_explainer();
  show_ticket_path_row(app);
  if (const Notice* notice = app.notices.find(TicketOrigin{})) {
    style::show_notice(notice->text, notice->problem);
  }
  // Both rows are called before their results are combined; calling them inside the `||` would
  // leave one undrawn.
  const bool editing = show_save_ticket_row(app);
  const bool close = show_close_row();
  ImGui::PopTextWrapPos();
  return close || editing;
}

}  // namespace tavren::desktop
