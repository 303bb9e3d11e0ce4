#pragma once

// The launcher window's frames without a display: an ImGui context of its own, frames
// begun and ended by hand, and a window control that records what the app asked for.

#include <SDL_scancode.h>
#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/window/window_library.hpp"

namespace tavren::testing {

using desktop::CreationContext;
using desktop::TextureId;
using desktop::UiContext;
using desktop::WindowControl;
using desktop::WindowIcon;

class HeadlessUi {
 public:
  explicit HeadlessUi(ImVec2 size = ImVec2(1100.0f, 720.0f)) : context_(ImGui::CreateContext()) {
    make_current();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = size;
    io.DeltaTime = 1.0f / 60.0f;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // As ImGui 1.86's SDL backend maps them: keys are SDL scancodes.
    const std::pair<ImGuiKey, SDL_Scancode> keys[] = {
        {ImGuiKey_Tab, SDL_SCANCODE_TAB},
        {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
        {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT},
        {ImGuiKey_UpArrow, SDL_SCANCODE_UP},
        {ImGuiKey_DownArrow, SDL_SCANCODE_DOWN},
        {ImGuiKey_PageUp, SDL_SCANCODE_PAGEUP},
        {ImGuiKey_PageDown, SDL_SCANCODE_PAGEDOWN},
        {ImGuiKey_Home, SDL_SCANCODE_HOME},
        {ImGuiKey_End, SDL_SCANCODE_END},
        {ImGuiKey_Insert, SDL_SCANCODE_INSERT},
        {ImGuiKey_Delete, SDL_SCANCODE_DELETE},
        {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE},
        {ImGuiKey_Space, SDL_SCANCODE_SPACE},
        {ImGuiKey_Enter, SDL_SCANCODE_RETURN},
        {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE},
        {ImGuiKey_KeyPadEnter, SDL_SCANCODE_KP_ENTER},
        {ImGuiKey_A, SDL_SCANCODE_A},
        {ImGuiKey_C, SDL_SCANCODE_C},
        {ImGuiKey_V, SDL_SCANCODE_V},
        {ImGuiKey_X, SDL_SCANCODE_X},
        {ImGuiKey_Y, SDL_SCANCODE_Y},
        {ImGuiKey_Z, SDL_SCANCODE_Z},
    };
    for (const auto& [key, scancode] : keys)
      io.KeyMap[key] = scancode;
  }

  // For a process with more than one: the context the next frames go to.
  void make_current() { ImGui::SetCurrentContext(context_); }

  // Holds a key down for the next frame, released on the one after.
  void press(SDL_Scancode key) { pressed_.push_back(key); }
  ~HeadlessUi() { ImGui::DestroyContext(context_); }
  HeadlessUi(const HeadlessUi&) = delete;
  HeadlessUi& operator=(const HeadlessUi&) = delete;

  void begin_frame() {
    ImGuiIO& io = ImGui::GetIO();
    if (!io.Fonts->IsBuilt()) {
      unsigned char* pixels = nullptr;
      int width = 0;
      int height = 0;
      io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
      // A texture as a renderer would give it: ImGui checks that text drawn into a window
      // uses the texture its draw list holds, which a null one would pass unseen.
      io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(std::uintptr_t(1)));
    }
    for (int key : released_)
      io.KeysDown[key] = false;
    released_.clear();
    for (SDL_Scancode key : pressed_) {
      io.KeysDown[key] = true;
      released_.push_back(key);
    }
    pressed_.clear();
    ImGui::NewFrame();
  }
  void end_frame() { ImGui::Render(); }

 private:
  ImGuiContext* context_;
  std::vector<SDL_Scancode> pressed_;
  std::vector<int> released_;
};

struct NoUi final : UiContext {
  void request_repaint() override { ++repaints; }
  int repaints = 0;
};

class HeadlessCreation final : public CreationContext {
 public:
  std::shared_ptr<UiContext> ui_context() override { return ui; }
  std::optional<TextureId> upload_texture(const WindowIcon&) override { return std::nullopt; }
  std::shared_ptr<NoUi> ui = std::make_shared<NoUi>();
};

// Records what a frame asked of the window, and hands it a dropped file or a focus change.
class RecordingControl final : public WindowControl {
 public:
  void bring_forward() override { ++brought_forward; }
  void repaint_after(std::chrono::milliseconds delay) override {
    if (!repaint || delay < *repaint) repaint = delay;
  }
  std::optional<std::string> take_dropped_file() override {
    return std::exchange(dropped, std::nullopt);
  }
  bool focus_gained() override { return std::exchange(focused, false); }

  int brought_forward = 0;
  std::optional<std::chrono::milliseconds> repaint;
  std::optional<std::string> dropped;
  bool focused = false;
};

}  // namespace tavren::testing
