#include "desktop/window/shortcut_keys.hpp"

#include <SDL_scancode.h>
#include <imgui.h>

namespace tavren::desktop {
namespace {

// ImGui 1.86's SDL backend files keys under their SDL scancodes.
bool pressed(SDL_Scancode key) {
  return ImGui::IsKeyPressed(int(key), false);
}

// Takes a press out of this frame's input: the key reads as held, not newly pressed, so the
// widgets drawn after do not act on it.
bool consume(SDL_Scancode key) {
  if (!pressed(key)) return false;
  ImGui::GetIO().KeysDownDuration[int(key)] = FLT_MIN;
  return true;
}

// The filter field takes the focus next; the "/" typed with the key must not reach it.
void drop_typed_slashes() {
  ImVector<ImWchar>& typed = ImGui::GetIO().InputQueueCharacters;
  for (int i = typed.Size - 1; i >= 0; --i) {
    if (typed[i] == '/') typed.erase(typed.Data + i);
  }
}

}  // namespace

ShortcutKeys read_shortcut_keys(bool text_field_focused) {
  const ImGuiIO& io = ImGui::GetIO();
  const bool ctrl = io.KeyCtrl && !io.KeyAlt && !io.KeySuper;
  const bool bare = !io.KeyCtrl && !io.KeyAlt && !io.KeySuper && !io.KeyShift;
  ShortcutKeys keys;
  keys.filter = !text_field_focused && bare && consume(SDL_SCANCODE_SLASH);
  if (keys.filter) drop_typed_slashes();
  keys.help = bare && consume(SDL_SCANCODE_F1);
  // Only tested: text fields, menus and dialogs see the same press.
  keys.escape = pressed(SDL_SCANCODE_ESCAPE);
  keys.new_connection = ctrl && consume(SDL_SCANCODE_N);
  keys.open_settings = ctrl && consume(SDL_SCANCODE_COMMA);
  return keys;
}

void take_escape() {
  consume(SDL_SCANCODE_ESCAPE);
  // Text fields read Esc also as the navigation's Cancel, mapped from the key before.
  ImGui::GetIO().NavInputsDownDuration[ImGuiNavInput_Cancel] = FLT_MIN;
}

}  // namespace tavren::desktop
