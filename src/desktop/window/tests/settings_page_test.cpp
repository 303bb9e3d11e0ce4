// The settings page over a headless window: what it reads from the file, and that it
// writes only the values that changed, leaving what another program saved.

#include <gtest/gtest.h>

#include "client_settings/launcher_updates.hpp"
#include "client_settings/settings_file.hpp"
#include "desktop/window/settings/next_session_options.hpp"
#include "desktop/window/settings/settings_page.hpp"
#include "desktop/window/tests/launcher_fixture.hpp"
#include "support/result_matchers.hpp"

namespace tavren::desktop {
namespace {

using settings_page::NextSessionOptions;
using settings_page::read_next_session_options;
using tavren::testing::IsOk;

TEST(NextSessionOptionsTest, UnsetFieldsShowThePagesDefaultsAndMuteIsInverted) {
  client_settings::Settings unset;
  EXPECT_EQ(read_next_session_options(unset), NextSessionOptions{});
  client_settings::Settings set;
  set.max_fps = 60;
  set.max_monitors = 3;
  set.codec = "av1";
  set.ten_bit = true;
  set.mute_unfocused = false;
  set.reduce_color = true;
  set.throttle_unfocused = true;
  EXPECT_EQ(read_next_session_options(set),
            (NextSessionOptions{60, 3, "av1", true, true, true, true}));
  set.mute_unfocused = true;
  EXPECT_FALSE(read_next_session_options(set).play_in_background);
  EXPECT_EQ(settings_page::screens_label(1), "1 (default)");
  EXPECT_EQ(settings_page::screens_label(4), "4");
  EXPECT_EQ(settings_page::frame_rate_label(30), "30 fps (default)");
  EXPECT_EQ(settings_page::frame_rate_label(60), "60 fps");
}

class SettingsPageTest : public LauncherFixture {};

// Every tab draws, wide and narrow, with the font atlas on a texture of its own as in the
// real window.
TEST_F(SettingsPageTest, EveryTabDrawsWideAndNarrow) {
  ImGui::GetIO().Fonts->SetTexID(ImTextureID(intptr_t(1)));
  for (const float width : {1100.0f, 720.0f}) {
    ImGui::GetIO().DisplaySize = ImVec2(width, 720.0f);
    for (int tab = 0; tab < 5; ++tab) {
      app_->pages.view = SettingsPage{tab};
      frame();
      frame();
      ASSERT_TRUE(std::holds_alternative<SettingsPage>(app_->pages.view));
      EXPECT_EQ(std::get<SettingsPage>(app_->pages.view).tab, tab);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "roaming/tavren/client.json"));
}

}  // namespace
}  // namespace tavren::desktop
