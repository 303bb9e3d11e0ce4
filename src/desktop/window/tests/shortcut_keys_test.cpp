// The window's own keys over a headless window: the keys they take out of the frame's
// input, and the one they only test.

#include <gtest/gtest.h>

#include "desktop/window/shortcut_keys.hpp"
#include "desktop/window/tests/launcher_fixture.hpp"

namespace tavren::desktop {
namespace {

class ShortcutKeysTest : public LauncherFixture {};

// "/" is taken with the character it typed, so the filter that takes the focus gets
// neither; with a text field focused it types as usual. Consumed keys no longer read as
// pressed for the widgets drawn after.
TEST_F(ShortcutKeysTest, TheKeysItTakesReachNoWidget) {
  for (const bool field_focused : {false, true}) {
    ui_.press(SDL_SCANCODE_SLASH);
    ImGui::GetIO().AddInputCharacter('/');
    ImGui::GetIO().AddInputCharacter('x');
    ui_.begin_frame();
    const ShortcutKeys keys = read_shortcut_keys(field_focused);
    const ImVector<ImWchar>& typed = ImGui::GetIO().InputQueueCharacters;
    EXPECT_EQ(keys.filter, !field_focused);
    EXPECT_EQ(typed.Size, field_focused ? 2 : 1);
    EXPECT_EQ(typed.back(), ImWchar('x'));
    EXPECT_EQ(ImGui::IsKeyPressed(SDL_SCANCODE_SLASH, false), field_focused);
    ui_.end_frame();
    ui_.begin_frame();
    ui_.end_frame();
  }
  ui_.press(SDL_SCANCODE_ESCAPE);
  ui_.begin_frame();
  EXPECT_TRUE(read_shortcut_keys(true).escape);
  EXPECT_TRUE(ImGui::IsKeyPressed(SDL_SCANCODE_ESCAPE, false)) << "Esc is only tested";
  ui_.end_frame();
}

}  // namespace
}  // namespace tavren::desktop
