// The settings page of the real launcher: each click writes exactly the value it changed,
// what another program saved meanwhile survives, a damaged or read-only file is left
// alone, and the About tab registers and unregisters this copy.

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include "desktop/window/tests/pages_window_fixture.hpp"

namespace tavren::desktop {
namespace {

using tavren::testing::read_whole_file;
using tavren::testing::wait_until;

// Points of the 1100 x 720 window's wide settings page.
struct At {
  int x, y;
};
constexpr At kFps30{796, 265}, kFps60{903, 265}, kScreens3{868, 360}, kSwitch{887, 617};
constexpr At kAudioTab{68, 285}, kAboutTab{68, 435}, kRegisterButton{357, 562};
constexpr std::array<At, 5> kTabs{{{68, 235}, kAudioTab, {68, 335}, {68, 385}, kAboutTab}};
// In a 720-pixel window the tabs stand in a row; a selected tab is filled.
constexpr std::array<At, 5> kNarrowTabs{
    {{72, 238}, {123, 238}, {182, 238}, {264, 238}, {334, 238}}};
const std::string kSelected = "srgb(232,239,253)";
// The page's heading, "Settings", alone on the panel: at 100 % and at 125 %.
struct Region {
  int x, y, width, height;
};
constexpr Region kHeading{20, 122, 200, 38}, kHeadingAt125{25, 152, 250, 48};

// The file as the settings format lays it out, two spaces a level, keys in their order.
std::string settings_json(const std::string& choices, const std::string& connections) {
  return "{\n" + choices +
         "  \"destinations\": {\n"
         "    \"host-a\": {\n"
         "      \"max_fps\": null,\n"
         "      \"mute_unfocused\": null,\n"
         "      \"max_monitors\": 2,\n"
         "      \"last_used_unix_ms\": 5\n"
         "    }\n"
         "  },\n"
         "  \"connections\": {\n" +
         connections +
         "  }\n"
         "}";
}

std::string connection_json(const std::string& id, const std::string& name, bool last) {
  return "    \"" + id + "\": {\n      \"id\": \"" + id + "\",\n      \"name\": \"" + name +
         "\",\n      \"broker\": \"\",\n      \"tenant\": \"\",\n      \"desktop\": \"d\",\n"
         "      \"host_id\": null,\n      \"last_used_unix_ms\": 0\n    }" +
         (last ? "\n" : ",\n");
}

std::string choices_json(const std::string& fps, const std::string& mute,
                         const std::string& rest = "") {
  return "  \"max_fps\": " + fps + ",\n  \"mute_unfocused\": " + mute + ",\n" + rest;
}

ino_t inode_of(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class SettingsPageWindowTest : public PagesWindowTest {
 protected:
  // The height of the dark text in a part of a picture that is otherwise the bare panel.
  int text_height(const std::filesystem::path& picture, Region part) {
    const std::string crop = std::to_string(part.width) + "x" + std::to_string(part.height) + "+" +
                             std::to_string(part.x) + "+" + std::to_string(part.y);
    return std::atoi(tool({"convert", picture.string(), "-crop", crop, "+repage", "-fuzz", "10%",
                           "-trim", "-format", "%h", "info:"})
                         .c_str());
  }

  void open_settings() {
    // The tabs' card, where the list shows the bare panel.
    ASSERT_TRUE(keys_until_white({"ctrl+comma"}, kAboutTab.x + 100, kAboutTab.y + 20)) << log();
  }

  void click(At at) { PagesWindowTest::click(at.x, at.y); }
};

TEST_F(SettingsPageWindowTest, EachChoiceWritesOnlyItsFieldAndKeepsWhatOthersSaved) {
  const std::string office = connection_json("c-office", "Office", true);
  write_file(settings_file(), settings_json(choices_json("null", "null"), office));
  start_launcher();
  open_settings();

  click(kFps60);
  ASSERT_TRUE(file_becomes(settings_file(), settings_json(choices_json("60", "null"), office)));

  // Another program saves a connection; the next choice keeps it.
  const std::string both = connection_json("c-home", "Home", false) + office;
  write_file(settings_file(), settings_json(choices_json("60", "null"), both));
  click(kFps30);
  ASSERT_TRUE(file_becomes(settings_file(), settings_json(choices_json("30", "null"), both)));

  // The value already shown writes nothing: the file is not even replaced.
  const ino_t before = inode_of(settings_file());
  click(kFps30);
  click(kScreens3);
  ASSERT_TRUE(
      file_becomes(settings_file(),
                   settings_json(choices_json("30", "null", "  \"max_monitors\": 3,\n"), both)));
  EXPECT_NE(inode_of(settings_file()), before);
  const ino_t after_screens = inode_of(settings_file());
  click(kScreens3);

  // Sound in the background is stored inverted.
  click(kAudioTab);
  click({kSwitch.x, 265});
  ASSERT_TRUE(
      file_becomes(settings_file(),
                   settings_json(choices_json("30", "false", "  \"max_monitors\": 3,\n"), both)));
  EXPECT_NE(inode_of(settings_file()), after_screens);
}

// A file the launcher cannot parse, or one it may not replace, is left byte for byte as it
// is; the page says it could not save.
TEST_F(SettingsPageWindowTest, ADamagedOrReadOnlyFileIsLeftAlone) {
  const std::string damaged = "{\"connections\": {\"c-1\": {\"id\": \"c-1\", \"name\": ";
  write_file(settings_file(), damaged);
  start_launcher();
  open_settings();
  click(kFps60);
  click(kScreens3);
  ASSERT_TRUE(logged_times("the client settings file could not be saved", 2)) << log();
  EXPECT_TRUE(contains(log(), "is not valid, so it was left as it is"));
  EXPECT_EQ(read_whole_file(settings_file()), damaged);
  const auto folder = settings_file().parent_path();
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    EXPECT_FALSE(contains(entry.path().filename().string(), "invalid")) << entry.path();
  shoot("damaged");
  stop_launcher();

  const std::string valid =
      settings_json(choices_json("null", "null"), connection_json("c-office", "Office", true));
  write_file(settings_file(), valid);
  std::filesystem::permissions(settings_file(), std::filesystem::perms::owner_read);
  start_launcher();
  open_settings();
  click(kFps60);
  click(kScreens3);
  ASSERT_TRUE(logged_times("the client settings file could not be saved", 2)) << log();
  shoot("read-only");
  EXPECT_EQ(read_whole_file(settings_file()), valid);
}

// Registering from the About tab makes this copy the default for tavren:// links in the
// desktop's own database, and unregistering takes it back.
TEST_F(SettingsPageWindowTest, TheAboutTabRegistersAndUnregistersThisCopy) {
  start_launcher();
  open_settings();
  click(kAboutTab);
  const auto query = [&] {
    return tool({"xdg-mime", "query", "default", "x-scheme-handler/tavren"});
  };
  EXPECT_FALSE(contains(query(), "tavren.desktop"));
  click(kRegisterButton);
  EXPECT_TRUE(wait_until([&] { return contains(query(), "tavren.desktop"); }, kLimit)) << log();
  shoot("registered");
  click(kRegisterButton);
  EXPECT_TRUE(wait_until([&] { return !contains(query(), "tavren.desktop"); }, kLimit)) << log();
}

// Each tab wide and narrow; Ctrl+Plus draws the text larger and Ctrl+0 brings the window
// back as it was, pixel for pixel.
TEST_F(SettingsPageWindowTest, EveryTabWideAndNarrowAndTheTextZooms) {
  start_launcher();
  open_settings();
  for (size_t tab = 0; tab < kTabs.size(); ++tab) {
    click(kTabs[tab]);
    look("settings-" + std::to_string(tab) + "-wide");
  }
  click(kTabs[0]);
  const auto normal = settled("zoom-100");
  const int height = text_height(normal, kHeading);
  keys({"ctrl+plus", "ctrl+plus"});
  ASSERT_TRUE(logged("the window's zoom changed percent=125")) << log();
  // Each picture is waited for: a loaded machine may show the last frame of the old zoom
  // for longer than two shots take, which then look settled.
  int larger_height = 0;
  EXPECT_TRUE(wait_until(
      [&] {
        larger_height = text_height(settled("zoom-125"), kHeadingAt125);
        return std::abs(larger_height - 1.25 * height) <= 2.0;
      },
      kLimit))
      << larger_height << " against " << height;
  keys({"ctrl+0"});
  ASSERT_TRUE(logged("the window's zoom changed percent=100")) << log();
  std::string differing;
  EXPECT_TRUE(wait_until(
      [&] {
        const auto back = shoot("zoom-back");
        differing = tool(
            {"sh", "-c",
             "compare -metric AE '" + normal.string() + "' '" + back.string() + "' null: 2>&1"});
        return differing == "0";
      },
      kLimit))
      << differing << " pixels differ from the picture at 100%";

  // Under 700 points the tabs stand in a row over the page.
  resize(720, 720);
  for (size_t tab = 0; tab < kTabs.size(); ++tab) {
    click(kNarrowTabs[tab]);
    ASSERT_TRUE(colour_at(kNarrowTabs[tab].x, kNarrowTabs[tab].y - 8, kSelected))
        << shoot("narrow-tab-" + std::to_string(tab));
    look("settings-" + std::to_string(tab) + "-narrow");
  }
}

}  // namespace
}  // namespace tavren::desktop
