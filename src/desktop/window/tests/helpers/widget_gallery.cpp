// The launcher's widgets in a window of their own, for the window tests' reference pictures:
// a chip for every row state, the badge, both notices, a dialog title, and a row of buttons
// (primary, secondary, and both menu arrows) that the tests hover, press and focus. It draws
// only on input, as the launcher does, so a picture holds still once the input has settled.

#include <SDL_main.h>
#include <imgui.h>

#include <cstdio>
#include <memory>

#include "desktop/window/sdl_window_library.hpp"
#include "desktop/window/style/native/fonts.hpp"
#include "desktop/window/style/native/widgets.hpp"
#include "desktop/window/style/native/window_style.hpp"

namespace tavren::desktop {
namespace {

constexpr ImGuiWindowFlags kWholeWindow =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;

class Gallery final : public WindowApp {
 public:
  void update(WindowControl&) override {
    const ImGuiViewport& view = *ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(view.Pos);
    ImGui::SetNextWindowSize(view.Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20, 20));
    ImGui::Begin("gallery", nullptr, kWholeWindow);
    ImGui::PopStyleVar();
    style::show_action_button("Connect", true);
    ImGui::SameLine();
    style::show_action_button("Edit", false);
    ImGui::SameLine();
    style::show_menu_arrow_button("more-primary", true, "More ways to connect");
    ImGui::SameLine();
    style::show_menu_arrow_button("more-secondary", false, "More");
    ImGui::Dummy(ImVec2(0, 24));
    for (int state = 0; state <= int(style::RowState::Saved); ++state) {
      if (state % 4 != 0) ImGui::SameLine();
      style::show_status_chip(style::RowState(state));
    }
    style::show_badge("Next session", style::kAccent.with_alpha(26), style::kAccent);
    style::show_notice("The portal could not be reached. Check the connection and try again.",
                       true);
    style::show_notice("Design desk is opening in the DCV client.", false);
    style::show_dialog_title("Open a ticket");
    ImGui::End();
  }
};

class GalleryCreator final : public AppCreator {
 public:
  std::unique_ptr<WindowApp> create(CreationContext&) override {
    style::install_fonts(ImGui::GetIO());
    style::apply_window_style(false);
    return std::make_unique<Gallery>();
  }
};

}  // namespace
}  // namespace tavren::desktop

// SDL's header renames main to the SDL_main its WinMain calls, with these arguments.
int main(int /*argc*/, char* /*argv*/[]) {
  using namespace tavren::desktop;
  WindowOptions options;
  options.title = "Tavren widgets";
  options.inner_size = {560, 320};
  options.min_inner_size = {560, 320};
  options.clear_colour = {241.0f / 255.0f, 243.0f / 255.0f, 246.0f / 255.0f, 1.0f};
  SdlWindowLibrary library;
  const tavren::Status run =
      library.run("Tavren widgets", options, std::make_unique<GalleryCreator>());
  if (!run.ok()) {
    std::fprintf(stderr, "Error: %s\n", run.error().full().c_str());
    return 1;
  }
  return 0;
}
