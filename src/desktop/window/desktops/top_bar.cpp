/*
 * Draws, frame by frame in ImGui, the strip above a launcher page, the hint line and the body of
 * the dialog that signs in to a portal. All of it works on the shared LauncherApp: the chooser
 * writes desktops.chosen_deployment, where an empty optional stands for all deployments. A click
 * in the chooser can put a ConnectDialog into pages.connect_dialog, which the dialog body reads
 * and edits. A valid address submitted there becomes the chosen deployment and, if no attempt is
 * under way, is handed on to the sign-in in app.account.
 */
#include "desktop/window/desktops/top_bar.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include <algorithm>

#include "client_settings/settings_file.hpp"
#include "client_settings/trust_list.hpp"
#include "desktop/portal/portal_address.hpp"
#include "desktop/signin/account_texts.hpp"
#include "desktop/window/desktops/card_frame.hpp"
#include "desktop/window/desktops/list_rows.hpp"
#include "desktop/window/desktops/measure.hpp"
#include "desktop/window/style/native/fonts.hpp"
#include "desktop/window/style/native/palette.hpp"
#include "desktop/window/style/native/widgets.hpp"
#include "desktop/window/style/native/window_style.hpp"

namespace tavren::desktop {
namespace {

constexpr int kDeploymentsTab = 3;

// Clicks noted while the combo popup is drawn; show_top_bar acts on them after EndCombo, so page
// and dialog state do not change in the middle of the popup.
struct ChooserRequests {
  bool connect_to_server = false;
  bool manage_deployments = false;
};

void show_brand(const WindowFaces& faces) {
  const float top = ImGui::GetCursorPosY();
  if (faces.brand_mark) {
    // Centres the mark in the row: if the row were 44 high, the 28-high mark would start 8 below
    // top.
    ImGui::SetCursorPosY(top + (style::kMinInteractiveHeight - 28.0f) / 2.0f);
    ImGui::Image(*faces.brand_mark, ImVec2(28.0f, 28.0f));
  } else {
    ImGui::SetCursorPosY(top + (style::kMinInteractiveHeight - 16.0f) / 2.0f);
    ImGui::Dummy(ImVec2(24.0f, 16.0f));
    ImGui::GetWindowDrawList()->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                              style::kAccent.packed(), 4.0f);
  }
  ImGui::SameLine();
  style::FontScope wordmark(style::TextRole::Wordmark);
  ImGui::SetCursorPosY(top + (style::kMinInteractiveHeight - ImGui::GetFontSize()) / 2.0f);
  style::show_letter_spaced_text("TAVREN", 3.0f, style::kText);
}

void show_deployment_chooser(LauncherApp& app, const std::vector<std::string>& names,
                             ChooserRequests& requests) {
  // Has no height; it only keeps the popup's content at least 300 wide.
  ImGui::Dummy(ImVec2(300.0f, 0.0f));
  if (ImGui::Selectable("All deployments", !app.desktops.chosen_deployment))
    app.desktops.chosen_deployment.reset();
  const auto& signed_in = app.account.signed_in;
  for (const std::string& name : names) {
    const bool here = signed_in && signed_in->portal == name;
    // ImGui hides what follows "##" but hashes it into the ID, so two portals with the same label
    // remain separate entries.
    const std::string entry = fmt::format("{}   ({})##{}", signin::portal_label(name),
                                          here ? "signed in" : "not signed in", name);
    if (ImGui::Selectable(entry.c_str(), app.desktops.chosen_deployment == name)) {
      app.desktops.chosen_deployment = name;
    }
  }
  ImGui::Separator();
  if (ImGui::Selectable("Connect to a server...")) requests.connect_to_server = true;
  if (ImGui::Selectable("Manage trusted deployments...")) requests.manage_deployments = true;
}

void open_settings(LauncherApp& app, int tab) {
  // Replaces the settings in memory with freshly loaded ones before the page is switched, so edits
  // held only in app.settings are lost here.
  app.settings = client_settings::load_client_settings();
  app.pages.view = SettingsPage{tab};
}

}  // namespace

std::vector<std::string> chooser_deployments(LauncherApp& app) {
  std::vector<std::string> names = deployment_names(trust::cached_trust_list(app.trust).roots);
  const auto& signed_in = app.account.signed_in;
  // With roots a and b, a signed-in portal c gives a, b, c, while b adds nothing.
  if (signed_in && std::find(names.begin(), names.end(), signed_in->portal) == names.end()) {
    names.push_back(signed_in->portal);
  }
  return names;
}

void open_connect_dialog(LauncherPages& pages) {
  // A new value also drops the address and error of an earlier dialog.
  pages.connect_dialog = ConnectDialog{};
}

void show_top_bar(LauncherApp& app, bool on_settings_page) {
  const float top = ImGui::GetCursorPosY();
  show_brand(app.faces);
  if (on_settings_page) return;
  ImGui::SameLine(0.0f, 16.0f);
  ImGui::SetCursorPosY(top + (style::kMinInteractiveHeight - ImGui::GetFrameHeight()) / 2.0f);
  // A copy, so the text given to BeginCombo stays valid when a click changes the choice; the new
  // label shows on the next frame.
  const std::string face = app.desktops.chosen_deployment
                               ? signin::portal_label(*app.desktops.chosen_deployment)
                               : std::string("All deployments");
  ImGui::SetNextItemWidth(260.0f);
  // Applies to the next window begun, here the combo's popup, so it has to come before BeginCombo.
  // Longer lists scroll beyond a height of 400.
  ImGui::SetNextWindowSizeConstraints(ImVec2(300.0f, 0.0f), ImVec2(FLT_MAX, 400.0f));
  ChooserRequests requests;
  if (ImGui::BeginCombo("##deployment", face.c_str())) {
    show_deployment_chooser(app, chooser_deployments(app), requests);
    ImGui::EndCombo();
  }
  if (requests.connect_to_server) open_connect_dialog(app.pages);
  if (requests.manage_deployments) open_settings(app, kDeploymentsTab);
  constexpr std::string_view kSettings = "Settings";
  // Right-aligns the button: with the content ending at 1000 and a button 120 wide, it starts at
  // 880.
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - action_button_width(kSettings));
  ImGui::SetCursorPosY(top);
  if (style::show_action_button(kSettings, false).clicked) open_settings(app, 0);
}

void show_hints_bar(const LauncherApp& app, std::string_view hint) {
  const float width = ImGui::GetContentRegionAvail().x;
  const std::string_view shown = width < kNarrowBelow ? "F1 shortcuts" : hint;
  ImGui::PushStyleColor(ImGuiCol_Text, style::kTextWeak.vec());
  // A string_view need not end in a null character, so the end is passed explicitly.
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  if (std::holds_alternative<ListPage>(app.pages.view)) {
    const std::string state =
        app.account.signed_in
            ? "Signed in to " + signin::portal_label(app.account.signed_in->portal)
            : std::string("Not signed in to a portal");
    const float state_width = ImGui::CalcTextSize(state.c_str()).x;
    ImGui::SameLine(
        std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - state_width));
    ImGui::TextUnformatted(state.c_str());
  }
  ImGui::PopStyleColor();
}

// pages.connect_dialog must hold a value, as it is dereferenced unchecked. Returning true leaves
// it set; closing is up to the caller.
bool show_connect_dialog_body(LauncherApp& app) {
  ConnectDialog& dialog = *app.pages.connect_dialog;
  ImGui::Dummy(ImVec2(kConnectDialogWidth, 0.0f));
  style::show_dialog_title("Connect to a server");
  ImGui::PushStyleColor(ImGuiCol_Text, style::kTextWeak.vec());
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kConnectDialogWidth);
  ImGui::TextUnformatted(
      "The address of the Tavren portal your organization gave you. Your browser opens to sign "
      "in, so Tavren never sees your password.");
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12.0f, 10.0f));
  ImGui::SetNextItemWidth(kConnectDialogWidth);
  // The dialog is this field: the keyboard goes there as it opens.
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  ImGui::InputTextWithHint("##address", "portal.example.com", &dialog.address);
  ImGui::PopStyleVar();
  style::paint_focus_outline(style::kWidgetRounding);
  const bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                     ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
  // The field also deactivates on Tab, Escape or a click elsewhere, so the Enter check singles out
  // a submit. IsItemDeactivated refers to the last item, so this must run before another one is
  // drawn.
  const bool submit = ImGui::IsItemDeactivated() && enter;
  if (dialog.error) style::show_notice(*dialog.error, true);
  ImGui::Dummy(ImVec2(0.0f, 12.0f));
  const float right = ImGui::GetCursorPosX() + kConnectDialogWidth;
  const float sign_in_at = right - action_button_width("Sign in");
  // Laid out from the right edge: with that at 460, "Sign in" 100 wide, spacing 8 and "Cancel" 90
  // wide, the buttons start at 360 and 262.
  const float cancel_at = sign_in_at - style::kItemSpacing - action_button_width("Cancel");
  ImGui::SetCursorPosX(cancel_at);
  const bool cancel = style::show_action_button("Cancel", false).clicked;
  ImGui::SameLine(sign_in_at);
  // The button call stands first because || would otherwise skip drawing it on the frame Enter is
  // pressed.
  const bool sign_in = style::show_action_button("Sign in", true).clicked || submit;
  if (cancel) return true;
  if (!sign_in) return false;
  auto address = portal::validate_portal_address(dialog.address);
  if (!address.ok()) {
    // The dialog stays open and shows this from the next frame on.
    dialog.error = address.error().message();
    return false;
  }
  app.desktops.chosen_deployment = *address;
  // A running attempt is left alone; the dialog still closes with the new deployment chosen.
  if (!app.account.attempt) {
    auto again = portal::validate_portal_address(*address);
    if (again.ok()) {
      signin::start_sign_in(app.account, *again);
    } else {
      // The dialog closes in this case too, so the message goes to the account notice instead of
      // dialog.error.
      app.account.notice = signin::AccountNotice{again.error().message(), true};
    }
  }
  return true;
}

}  // namespace tavren::desktop
