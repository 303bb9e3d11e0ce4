#pragma once

// The real launcher on a private X server with openbox, shared by a suite's tests, each with
// folders of its own; driven with xdotool, looked at with ImageMagick, its files read back.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/trusting_namespace.hpp"
#include "support/wait_until.hpp"
#include "support/x_test_server.hpp"

namespace tavren::desktop {

class PagesWindowTest : public ::testing::Test {
 protected:
  static constexpr auto kLimit = std::chrono::seconds(60);

  static void SetUpTestSuite() {
    // Tall enough for the whole connection editor of a known machine.
    auto x = tavren::testing::XTestServer::start("1280x1300x24");
    ASSERT_TRUE(x.ok()) << x.error().full();
    x_ = new tavren::testing::XTestServer(std::move(x).value());
    shared_ = new tavren::testing::TempDir();
    tavren::testing::ScopedEnv display;
    display.set("DISPLAY", x_->display());
    auto wm = tavren::testing::start_window_manager(*shared_ / "openbox.log");
    ASSERT_TRUE(wm.ok()) << wm.error().full();
    wm_ = new tavren::testing::ChildProcess(std::move(wm).value());
  }

  static void TearDownTestSuite() {
    delete wm_;
    delete x_;
    delete shared_;
    wm_ = nullptr;
    x_ = nullptr;
    shared_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(x_, nullptr);
    env_.set("DISPLAY", x_->display())
        .unset("WAYLAND_DISPLAY")
        .unset("SDL_VIDEODRIVER")
        .set("LOCALAPPDATA", (dir_ / "local").string())
        .set("APPDATA", (dir_ / "roaming").string())
        .set("HOME", (dir_ / "home").string())
        .set("XDG_CONFIG_HOME", (dir_ / "config").string())
        .set("XDG_DATA_HOME", (dir_ / "data").string())
        .set("NO_COLOR", "1")
        .set("TAVREN_LOG", "info")
        .set("TAVREN_NO_REGISTER", "1")
        .set("STUB_VIEWER_RECORD", (dir_ / "viewer-args.txt").string());
    const char* asan = std::getenv("ASAN_OPTIONS");
    env_.set("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0");
    ASSERT_TRUE(tavren::testing::wait_until(
        [&] {
          return contains(tool({"xprop", "-root"}), "_NET_SUPPORTING_WM_CHECK");
        },
        kLimit));
    // The launcher looks for its viewer beside itself: a copy of it with the stub there.
    std::filesystem::create_directories(dir_ / "bin");
    std::filesystem::copy_file(TAVREN_LAUNCHER, launcher_);
    std::filesystem::create_symlink(TAVREN_STUB_VIEWER, dir_ / "bin" / "tavren-client");
  }

  void TearDown() override {
    if (launcher_process_) launcher_process_->stop(kLimit);
  }

  static bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
  }

  // A tool's standard output, once it has ended.
  std::string tool(const std::vector<std::string>& argv) {
    const auto out = dir_ / ("tool-" + std::to_string(tools_++) + ".txt");
    auto child = tavren::testing::ChildProcess::start(argv, out);
    if (!child.ok() || !child->wait_for(kLimit)) return {};
    return tavren::testing::read_whole_file(out);
  }

  // Starts the launcher, waits for its window and gives it the keyboard. With `trusted_ca`,
  // the system's certificate store the launcher sees also trusts that CA.
  void start_launcher(const std::vector<std::string>& args = {},
                      const std::optional<std::string>& trusted_ca = std::nullopt) {
    std::vector<std::string> argv{launcher_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    if (trusted_ca) argv = tavren::testing::trusting_in_namespace(dir_, *trusted_ca, argv);
    auto started = tavren::testing::ChildProcess::start(argv, log_);
    ASSERT_TRUE(started.ok());
    launcher_process_.emplace(std::move(started).value());
    tavren::testing::wait_until(
        [&] {
          const std::string id = tool({"xdotool", "search", "--onlyvisible", "--name", "^Tavren$"});
          // An X error about a window that went meanwhile may come first: only a number counts.
          window_ = id.substr(0, id.find('\n'));
          if (window_.find_first_not_of("0123456789") != std::string::npos) window_.clear();
          return !window_.empty();
        },
        kLimit, std::chrono::milliseconds(20));
    ASSERT_FALSE(window_.empty()) << log();
    ASSERT_TRUE(logged("desktop view ready"));
    tool({"xdotool", "windowactivate", "--sync", window_});
  }

  void stop_launcher() {
    if (launcher_process_) launcher_process_->stop(kLimit);
    launcher_process_.reset();
  }

  std::string log() const { return tavren::testing::read_whole_file(log_); }

  bool logged(std::string_view part) {
    return tavren::testing::wait_until([&] { return contains(log(), part); }, kLimit,
                                       std::chrono::milliseconds(5));
  }

  bool logged_times(std::string_view part, int times) {
    return tavren::testing::wait_until(
        [&] {
          const std::string text = log();
          int seen = 0;
          for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++seen;
          return seen >= times;
        },
        kLimit, std::chrono::milliseconds(5));
  }

  // Keys as xdotool names them ("ctrl+comma"), one after another. Sent to the focused window:
  // SDL ignores synthetic events sent to a window. The window's input pacing gives a busy
  // frame one press at most and keeps a chord's modifier down until its key's frame, so the
  // keys need no pauses between them.
  void keys(const std::vector<std::string>& names) {
    for (const std::string& name : names)
      tool({"xdotool", "key", name});
  }

  void type(const std::string& text) { tool({"xdotool", "type", "--delay", "10", text}); }

  // A click at a point of the window. The pointer goes there first, as a person's does; the
  // window hands ImGui the pointer's place from its own events, in their order, so the press
  // finds it there however late the frames come.
  void click(int x, int y) {
    // SDL reads the pointer's place again only after a motion the input extension reports (a
    // real mouse's), which a warp is not: a one-pixel move after the warp is one.
    tool({"xdotool", "mousemove", "--window", window_, std::to_string(x - 1), std::to_string(y),
          "mousemove_relative", "1", "0", "click", "1"});
  }

  void resize(int width, int height) {
    tool({"xdotool", "windowsize", "--sync", window_, std::to_string(width),
          std::to_string(height)});
  }

  // The window's picture now.
  std::filesystem::path shoot(const std::string& name) {
    const auto shot = dir_ / (name + "-" + std::to_string(tools_) + ".png");
    tool({"import", "-window", window_, shot.string()});
    // Kept where asked, to be looked at.
    if (const char* keep = std::getenv("TAVREN_TEST_SHOTS"); keep != nullptr && name != "pixel") {
      std::error_code ignored;
      std::filesystem::copy_file(shot, std::filesystem::path(keep) / shot.filename(),
                                 std::filesystem::copy_options::overwrite_existing, ignored);
    }
    return shot;
  }

  // The window's picture once it is drawn (a window not drawn yet is black) and has stopped
  // changing (two shots alike).
  std::filesystem::path settled(const std::string& name) {
    std::filesystem::path last = shoot(name);
    tavren::testing::wait_until(
        [&] {
          const auto next = shoot(name);
          const std::string differing = tool(
              {"sh", "-c",
               "compare -metric AE '" + last.string() + "' '" + next.string() + "' null: 2>&1"});
          const std::string mean =
              tool({"convert", next.string(), "-format", "%[fx:mean]", "info:"});
          last = next;
          return differing == "0" && std::atof(mean.c_str()) > 0.3;
        },
        std::chrono::seconds(20), std::chrono::milliseconds(100));
    return last;
  }

  // A settled picture kept for a person to look at, when TAVREN_TEST_SHOTS names a folder.
  static bool looking() { return std::getenv("TAVREN_TEST_SHOTS") != nullptr; }
  void look(const std::string& name) {
    if (looking()) settled(name);
  }

  // The colour of one pixel of the window now, as ImageMagick names it ("srgb(255,255,255)").
  std::string pixel(int x, int y) {
    const auto shot = shoot("pixel");
    const std::string name =
        tool({"convert", shot.string(), "-format",
              "%[pixel:p{" + std::to_string(x) + "," + std::to_string(y) + "}]", "info:"});
    std::filesystem::remove(shot);
    return name;
  }

  // Waits until a pixel of the window is white (a card or button drawn there).
  bool white_at(int x, int y, std::chrono::milliseconds limit = kLimit) {
    return colour_at(x, y, "srgb(255,255,255)", limit);
  }

  // Waits until a pixel of the window has a colour ("srgb(37,99,235)"); ImageMagick names
  // some ("white").
  bool colour_at(int x, int y, const std::string& colour,
                 std::chrono::milliseconds limit = kLimit) {
    const std::string named = colour == "srgb(255,255,255)" ? "white" : colour;
    return tavren::testing::wait_until(
        [&] {
          const std::string name = pixel(x, y);
          return name == colour || name == named;
        },
        limit, std::chrono::milliseconds(20));
  }

  // Presses keys until a pixel turns white: the first keys after the window mapped may
  // come before it takes input.
  bool keys_until_white(const std::vector<std::string>& names, int x, int y) {
    for (int attempt = 0; attempt < 10; ++attempt) {
      // On a loaded machine the window manager may not have given the new window the focus.
      tool({"xdotool", "windowactivate", "--sync", window_});
      keys(names);
      if (white_at(x, y, std::chrono::seconds(2))) return true;
    }
    return false;
  }

  // Waits until the file holds exactly `expected`; false, with the difference reported,
  // when it does not within the limit.
  bool file_becomes(const std::filesystem::path& path, const std::string& expected) {
    const bool same = tavren::testing::wait_until(
        [&] { return tavren::testing::read_whole_file(path) == expected; },
        std::chrono::seconds(20), std::chrono::milliseconds(10));
    EXPECT_EQ(tavren::testing::read_whole_file(path), expected) << log();
    return same;
  }

  std::filesystem::path settings_file() const { return dir_ / "roaming/tavren/client.json"; }
  std::filesystem::path trust_file() const { return dir_ / "roaming/tavren/trusted-roots.pem"; }

  void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    dir_.write(std::filesystem::relative(path, dir_.path()).string(), bytes);
  }

  static tavren::testing::XTestServer* x_;
  static tavren::testing::TempDir* shared_;
  static tavren::testing::ChildProcess* wm_;

  tavren::testing::TempDir dir_;
  tavren::testing::ScopedEnv env_;
  std::filesystem::path launcher_ = dir_ / "bin" / "tavren";
  std::filesystem::path log_ = dir_ / "launcher.log";
  std::optional<tavren::testing::ChildProcess> launcher_process_;
  std::string window_;
  int tools_ = 0;
};

inline tavren::testing::XTestServer* PagesWindowTest::x_ = nullptr;
inline tavren::testing::TempDir* PagesWindowTest::shared_ = nullptr;
inline tavren::testing::ChildProcess* PagesWindowTest::wm_ = nullptr;

}  // namespace tavren::desktop
