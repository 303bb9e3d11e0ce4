#include "desktop/window/shortcut_keys.hpp"

#include <SDL_scancode.h>
#include <imgui.h>

namespace tavren::desktop {
namespace {

// ImGui 1.86's SDL backend files keys under their SDL scancodes.
bool pressed(SDL_Scancode key) {
  return ImGui::IsKeyPressed(int(key), false);
}

}  // namespace

ShortcutKeys read_shortcut_keys(bool text_field_focused) {
  const ImGuiIO& io = ImGui::GetIO();
  const bool ctrl = io.KeyCtrl && !io.KeyAlt && !io.KeySuper;
  const bool bare = !io.KeyCtrl && !io.KeyAlt && !io.KeySuper && !io.KeyShift;
  ShortcutKeys keys;
  keys.help = pressed(SDL_SCANCODE_F1);
  keys.escape = pressed(SDL_SCANCODE_ESCAPE);
  keys.new_connection = ctrl && pressed(SDL_SCANCODE_N);
  keys.open_settings = ctrl && pressed(SDL_SCANCODE_COMMA);
  keys.filter = !text_field_focused && bare && pressed(SDL_SCANCODE_SLASH);
  return keys;
}

}  // namespace tavren::desktop
