/*
 * Lays out two buttons by working leftwards from the window's right content edge, then draws them
 * left to right, so the focus order matches the screen. The main button and the menu's first entry
 * both open the editor on an empty connection; the second entry only sets a flag on the pages.
 */
#include "desktop/window/desktops/new_connection_button.hpp"

#include <imgui.h>

#include <algorithm>

#include "desktop/window/desktops/measure.hpp"
#include "desktop/window/desktops/row_action.hpp"
#include "desktop/window/style/native/fonts.hpp"
#include "desktop/window/style/native/widgets.hpp"
#include "desktop/window/style/native/window_style.hpp"

namespace tavren::desktop {
namespace {

constexpr const char* kMenu = "add-connection-menu";
constexpr std::string_view kNew = "New connection";

}  // namespace

void show_add_connection(LauncherApp& app, FocusOrder& focus, float top, float bottom) {
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  const float arrow = style::kMinInteractiveHeight;
  // A line shorter than a button gives an offset of 0, so the buttons start at its top and not
  // above it.
  const float y = top + std::max(0.0f, (bottom - top) - style::kMinInteractiveHeight) / 2.0f;
  const float new_at = right - arrow - 2.0f - action_button_width(kNew);
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(new_at, y));
  if (style::show_action_button(kNew, true).clicked) open_editor_on(app.pages, {});
  focus.add_last_item();
  ImGui::SameLine(0.0f, 2.0f);
  ImGui::SetCursorScreenPos(ImVec2(right - arrow, y));
  if (style::show_menu_arrow_button("add-connection-arrow", true, "More ways to add a connection")
          .clicked) {
    ImGui::OpenPopup(kMenu);
  }
  focus.add_last_item();
  // Reads the last item's rectangle, so no widget may come between this and the arrow. Pivot (1,
  // 0) hangs the popup by its top right corner.
  ImGui::SetNextWindowPos(ImVec2(ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y + 4.0f),
                          ImGuiCond_Appearing, ImVec2(1.0f, 0.0f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(220.0f, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
  if (ImGui::BeginPopup(kMenu)) {
    if (ImGui::Selectable("Blank connection")) open_editor_on(app.pages, {});
    if (ImGui::Selectable("From a ticket or link...")) app.pages.ticket_dialog_open = true;
    ImGui::EndPopup();
  }
}

}  // namespace tavren::desktop
