#include <gtest/gtest.h>

// The program's own main below, not SDL's, which the package's flags would rename it for.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#undef main
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <array>
#include <memory>

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 300;

struct WindowClose {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};

// One pixel of the frame drawn, counted from the top left as the window shows it.
std::array<unsigned char, 4> pixel_at(int x, int y) {
  std::array<unsigned char, 4> rgba{};
  glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  return rgba;
}

void draw_frame() {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(20, 20));
  ImGui::SetNextWindowSize(ImVec2(200, 100));
  ImGui::Begin("Tavren");
  ImGui::Text("Open a ticket");
  ImGui::Button("Open");
  ImGui::End();
  ImGui::Render();
  glViewport(0, 0, kWidth, kHeight);
  glClearColor(241 / 255.0f, 243 / 255.0f, 246 / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

TEST(WindowsUi, AnSdlWindowDrawsAnImGuiFrameThroughOpenGl) {
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  const std::unique_ptr<SDL_Window, WindowClose> window(
      SDL_CreateWindow("Tavren", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight,
                       SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN));
  ASSERT_NE(window, nullptr) << SDL_GetError();
  const SDL_GLContext context = SDL_GL_CreateContext(window.get());
  ASSERT_NE(context, nullptr) << SDL_GetError();

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ASSERT_TRUE(ImGui_ImplSDL2_InitForOpenGL(window.get(), context));
  ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 330"));
  // The first frame builds the font atlas; the second is drawn as the next ones are.
  for (int frame = 0; frame < 2; ++frame) {
    SDL_Event event;
    while (SDL_PollEvent(&event))
      ImGui_ImplSDL2_ProcessEvent(&event);
    draw_frame();
  }
  const auto background = pixel_at(kWidth - 5, kHeight - 5);
  EXPECT_EQ(background, (std::array<unsigned char, 4>{241, 243, 246, 255}));
  // Inside ImGui's window: its own dark background.
  const auto panel = pixel_at(150, 100);
  EXPECT_LT(panel[0], 100);
  EXPECT_LT(panel[2], 100);
  SDL_GL_SwapWindow(window.get());

  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  SDL_GL_DeleteContext(context);
}

}  // namespace

int main(int argc, char** argv) {
  SDL_SetMainReady();
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  SDL_Quit();
  return result;
}
