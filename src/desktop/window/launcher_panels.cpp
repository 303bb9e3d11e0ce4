#include "desktop/window/launcher_panels.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <utility>

#include "desktop/window/central_panel.hpp"
#include "desktop/window/desktops/top_bar.hpp"
#include "desktop/window/native/imgui_steering.hpp"
#include "desktop/window/style/native/fonts.hpp"
#include "desktop/window/style/native/palette.hpp"
#include "desktop/window/style/native/widgets.hpp"
#include "desktop/window/style/native/window_style.hpp"
#include "desktop/window/tickets/ticket_dialog.hpp"
#include "protocol/overloaded.hpp"

namespace tavren::desktop {
namespace {

using style::Colour;

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus;
constexpr float kBarHeight = 8.0f + style::kMinInteractiveHeight + 8.0f;

// A fixed panel of the window: a borderless ImGui window at a place, with its fill and
// inner margins.
class Panel {
 public:
  Panel(const char* id, ImVec2 at, ImVec2 size, Colour fill, ImVec2 margins) {
    ImGui::SetNextWindowPos(at);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, fill.vec());
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, margins);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin(id, nullptr, kPanelFlags);
  }
  ~Panel() {
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
  }
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;
};

constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kShortcutRows{{
    {"Enter", "Connect the focused connection"},
    {"Up / Down, Tab", "Move between connections"},
    {"/", "Filter connections"},
    {"Ctrl+N", "New connection"},
    {"Ctrl+,", "Settings"},
    {"Esc", "Back to connections"},
    {"Ctrl+Plus / Ctrl+Minus", "Larger or smaller text"},
    {"F1", "Show or hide this list"},
}};

void show_shortcuts_window(LauncherPages& pages) {
  const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
  ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // The title bar takes the font current at Begin. A font pushed goes onto the current
  // window's draw list and must come off the same one, so the title's font is pushed before
  // Begin and popped after End, and the content pushes its own.
  style::FontScope title(style::TextRole::ShortcutsTitle);
  // Framed and with room around its grid: it stands over a page of white cards. It leaves
  // the keyboard where it was, so a field being typed in goes on taking the keys.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20.0f, 16.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_Border, style::kOutlineRest.vec());
  bool open = true;
  const bool shown =
      ImGui::Begin("Keyboard shortcuts", &open,
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                       ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  if (shown) {
    style::FontScope body(style::TextRole::Body);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(12.0f, 4.0f));
    if (ImGui::BeginTable("shortcuts", 2)) {
      for (const auto& [key, what] : kShortcutRows) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        {
          style::FontScope mono(style::TextRole::Monospace);
          ImGui::TextUnformatted(key.data(), key.data() + key.size());
        }
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(what.data(), what.data() + what.size());
      }
      ImGui::EndTable();
    }
    ImGui::PopStyleVar();
  }
  ImGui::End();
  if (!open) pages.shortcuts_open = false;
}

// ImGui lays a window out, and shows or hides its scroll bar, by the height its content
// had in the frame before: a page whose height changed (another tab, a row shown or hidden)
// is drawn once more, or a scroll bar could stay until the next input; a dialog that grew
// would stay cut off at its old height. A few frames at most, should a layout never settle.
void settle_the_current_window_height(FramePacing& pacing) {
  pacing.settle_layout(std::fabs(drawn_content_height() - laid_out_content_height()) < 1.0f);
}

}  // namespace

std::string_view page_hints(const LauncherView& view) {
  return std::visit(
      protocol::Overloaded{
          [](const ListPage&) -> std::string_view {
            return "Enter connect  \u00b7  / filter  \u00b7  Ctrl+N new  \u00b7  Ctrl+, settings  "
                   "\u00b7  F1 shortcuts";
          },
          [](const EditorPage&) -> std::string_view { return "Esc cancels  \u00b7  F1 shortcuts"; },
          [](const SettingsPage&) -> std::string_view {
            return "Esc returns to connections  \u00b7  changes save as you make them";
          },
      },
      view);
}

void show_window_panels(LauncherApp& app, WindowControl&) {
  const ImGuiViewport& viewport = *ImGui::GetMainViewport();
  const ImVec2 size = viewport.Size;
  const float hints_height = 10.0f + style::text_size(style::TextRole::Body) + 10.0f;
  {
    Panel bar("bar", viewport.Pos, ImVec2(size.x, kBarHeight), style::kSurface,
              ImVec2(24.0f, 8.0f));
    show_top_bar(app, std::holds_alternative<SettingsPage>(app.pages.view));
  }
  {
    Panel hints("hints", ImVec2(viewport.Pos.x, viewport.Pos.y + size.y - hints_height),
                ImVec2(size.x, hints_height), style::kPanel, ImVec2(24.0f, 10.0f));
    show_hints_bar(app, page_hints(app.pages.view));
  }
  {
    Panel central("central", ImVec2(viewport.Pos.x, viewport.Pos.y + kBarHeight),
                  ImVec2(size.x, std::max(0.0f, size.y - kBarHeight - hints_height)), style::kPanel,
                  ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(28.0f, 20.0f));
    ImGui::BeginChild("scroll", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
    show_central_panel(app);
    settle_the_current_window_height(app.pacing);
    ImGui::EndChild();
    ImGui::PopStyleVar();
  }
  if (app.pages.shortcuts_open) show_shortcuts_window(app.pages);
}

bool show_modal_dialog(const char* id, float content_width, FramePacing& pacing,
                       const std::function<bool()>& content) {
  constexpr float kPadding = 24.0f;
  constexpr float kRounding = 16.0f;
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  const ImGuiViewport& viewport = *ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport.GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  const float width = content_width + 2.0f * kPadding;
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(width, FLT_MAX));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kPadding, kPadding));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, kRounding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // The frame and its shadow are painted below, so the shadow falls outside the window.
  ImGui::PushStyleColor(ImGuiCol_PopupBg, style::kSurface.with_alpha(0).vec());
  bool close = false;
  if (ImGui::BeginPopupModal(id, nullptr,
                             ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove)) {
    const ImVec2 min = ImGui::GetWindowPos();
    const ImVec2 max(min.x + ImGui::GetWindowSize().x, min.y + ImGui::GetWindowSize().y);
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.PushClipRectFullScreen();
    style::paint_soft_shadow(draw, ImVec2(min.x, min.y + 8.0f), ImVec2(max.x, max.y + 8.0f),
                             kRounding, 32.0f, style::kBlack.with_alpha(60));
    draw.AddRectFilled(min, max, style::kSurface.packed(), kRounding);
    draw.PopClipRect();
    close = content();
    settle_the_current_window_height(pacing);
    if (topmost_popup_is_current()) {
      const bool backdrop_click = ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
                                  !ImGui::IsMouseHoveringRect(min, max, false);
      const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
      close = close || backdrop_click || escape;
    }
    if (close) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  return close;
}

// A modal whose state says closed is taken off ImGui's popup stack, which would otherwise
// keep dimming and blocking the window.
void close_modal_if_open(const char* id) {
  close_popup_if_open(id);
}

void show_connect_dialog(LauncherApp& app) {
  if (!app.pages.connect_dialog) {
    close_modal_if_open("connect-dialog");
    return;
  }
  if (show_modal_dialog("connect-dialog", kConnectDialogWidth, app.pacing,
                        [&] { return show_connect_dialog_body(app); })) {
    app.pages.connect_dialog.reset();
  }
}

// The backdrop behind a modal darkens over a sixth of a second, a step each frame: frames
// keep coming until it is dark, or it would stay half done until the next input.
void keep_drawing_while_the_backdrop_darkens(FramePacing& pacing) {
  using namespace std::chrono_literals;
  if (!modal_backdrop_darkening()) return;
  pacing.repaint_within(16ms);
}

void show_window_dialogs(LauncherApp& app) {
  show_connect_dialog(app);
  if (!app.pages.ticket_dialog_open) {
    close_modal_if_open("ticket-dialog");
  } else if (show_modal_dialog("ticket-dialog", kTicketDialogWidth, app.pacing,
                               [&] { return show_ticket_dialog_body(app); })) {
    app.pages.ticket_dialog_open = false;
    app.notices.remove(TicketOrigin{});
  }
  keep_drawing_while_the_backdrop_darkens(app.pacing);
}

}  // namespace tavren::desktop
