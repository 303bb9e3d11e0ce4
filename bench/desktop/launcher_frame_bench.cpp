// The launcher window's frame on the CPU (frame update, layout and ImGui's draw lists)
// beside ImGui's own demo window in the same process and context: the empty window, and the
// window with 200 stand-in list rows (chip, title and two buttons each) until the desktops
// list draws real ones. GL submission is left out of all three alike.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "desktop/tests/headless_ui.hpp"
#include "desktop/window/launcher_app.hpp"
#include "desktop/window/style/native/widgets.hpp"

namespace {

using namespace tavren::desktop;
namespace style = tavren::desktop::style;

// One context for every benchmark, as one window would have; its settings in a folder of
// its own.
struct Window {
  Window() {
    const auto folder = std::filesystem::temp_directory_path() / "tavren-launcher-bench";
    std::filesystem::create_directories(folder);
    ::setenv("APPDATA", folder.c_str(), 1);
    ::setenv("LOCALAPPDATA", folder.c_str(), 1);
    app = create_launcher_app(creation, InstanceServer::unshared(), std::nullopt,
                              system_launcher_services(), signin::create_account());
    frame([] {});
  }
  template <typename Draw>
  void frame(Draw&& draw) {
    ui.begin_frame();
    draw();
    ui.end_frame();
  }

  tavren::testing::HeadlessUi ui;
  tavren::testing::HeadlessCreation creation;
  tavren::testing::RecordingControl control;
  std::unique_ptr<LauncherApp> app;
};

Window& window() {
  static Window shared;
  return shared;
}

void show_stub_row(int i) {
  ImGui::PushID(i);
  style::show_status_chip(style::RowState(i % 7 == 4 ? 0 : i % 7));
  ImGui::SameLine();
  ImGui::Text("Desktop %d", i);
  ImGui::SameLine();
  style::show_action_button("Connect", true);
  ImGui::SameLine();
  style::show_action_button("Edit", false);
  ImGui::PopID();
}

// Every row laid out, or (clipped) only those in view, as ImGui's list clipper gives them.
void show_stub_rows(int count, bool clipped) {
  ImGui::SetNextWindowPos(ImVec2(0.0f, 56.0f));
  ImGui::SetNextWindowSize(ImVec2(1100.0f, 620.0f));
  ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  if (clipped) {
    ImGuiListClipper clipper;
    clipper.Begin(count);
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
        show_stub_row(i);
    }
  } else {
    for (int i = 0; i < count; ++i)
      show_stub_row(i);
  }
  ImGui::End();
}

void BM_LauncherEmptyWindow(benchmark::State& state) {
  Window& w = window();
  for (auto _ : state)
    w.frame([&] { update_launcher_frame(*w.app, w.control); });
}
BENCHMARK(BM_LauncherEmptyWindow);

void BM_LauncherWith200Rows(benchmark::State& state) {
  Window& w = window();
  const bool clipped = state.range(0) != 0;
  for (auto _ : state) {
    w.frame([&] {
      update_launcher_frame(*w.app, w.control);
      show_stub_rows(200, clipped);
    });
  }
}
BENCHMARK(BM_LauncherWith200Rows)->ArgName("clipped")->Arg(0)->Arg(1);

// The reference: ImGui's demo window as it opens.
void BM_ImGuiDemoWindow(benchmark::State& state) {
  Window& w = window();
  for (auto _ : state)
    w.frame([] { ImGui::ShowDemoWindow(); });
}
BENCHMARK(BM_ImGuiDemoWindow);

}  // namespace
