#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
// The viewer as a person runs it, on a private X server with a window manager: the fixture
// and the helpers its tests share.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/tests/client_run.hpp"
#include "client/tests/test_tickets.hpp"
#include "client/window/tests/viewer_program.hpp"
#include "client_settings/settings_file.hpp"
#include "peers/fake_broker.hpp"
#include "peers/fake_media_host.hpp"
#include "peers/pattern_host_script.hpp"
#include "peers/recorded_host_script.hpp"
#include "support/child_process.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "support/x_test_server.hpp"

namespace tavren::client::viewer_window_testing {

using namespace std::chrono_literals;
using tavren::testing::ChildProcess;
using tavren::testing::FakeBroker;
using tavren::testing::FakeMediaHost;
using tavren::testing::FakeMediaHostOptions;
using tavren::testing::IsOk;
using tavren::testing::PatternHostOptions;
using tavren::testing::PatternHostScript;
using tavren::testing::read_whole_file;
using tavren::testing::RecordedHostOptions;
using tavren::testing::RecordedHostScript;
using tavren::testing::ScopedEnv;
using tavren::testing::TempDir;
using tavren::testing::wait_until;
using tavren::testing::XTestServer;

// A loaded machine with sanitizer builds takes its time; every wait ends as soon as it can.
constexpr auto kLimit = 60s;
constexpr uint32_t kDemoWidth = 640;
constexpr uint32_t kDemoHeight = 360;
// The window of a session from a development broker.
constexpr uint32_t kSessionWidth = 1280;
constexpr uint32_t kSessionHeight = 720;

// Where the drawn menu bar puts its entries, in window pixels: the toolkit's default font
// and spacing make a 19-pixel bar and 17-pixel rows below it.
struct Spot {
  int x;
  int y;
};
constexpr Spot kViewMenu{20, 9};
constexpr Spot kDevicesMenu{130, 9};
constexpr Spot kTenBitItem{50, 118};
constexpr Spot kFrameRateSubmenu{50, 67};
constexpr Spot kSixtyFpsItem{340, 84};
constexpr Spot kFpsInTitleItem{50, 169};
constexpr Spot kUsbItem{150, 33};

inline bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

inline size_t count_of(const std::string& text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// The viewer as a person runs it, on a private X server: its window looked at with the X
// tools and worked with xdotool.
class ViewerWindowBinaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = start_display();
    ASSERT_FALSE(display_.empty());
    env_.set("DISPLAY", display_)
        .unset("WAYLAND_DISPLAY")
        .unset("SDL_VIDEODRIVER")
        .set("LC_ALL", "C.UTF-8")
        .set("HOME", (dir_ / "home").string())
        .set("APPDATA", (dir_ / "roaming").string())
        .set("LOCALAPPDATA", (dir_ / "local").string())
        .set("ProgramData", (dir_ / "programdata").string())
        .set("XDG_CONFIG_HOME", (dir_ / "config").string())
        .set("TAVREN_CLIENT_LOG_DIR", "off")
        .set("NO_COLOR", "1")
        .set("TAVREN_LOG", "info,vesk_client=debug");
    // SDL 2.26 keeps a D-Bus connection that libdbus never frees, and unloads libdbus before
    // the leak check, which then cannot name it to suppress it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env_.set("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0");
    if (program_.under_wine()) {
      wine_folders_ =
          WinePrefixFolders::link(dir_ / "roaming", dir_ / "local", dir_ / "programdata");
      ASSERT_TRUE(wine_folders_.has_value()) << "no Wine prefix in WINEPREFIX";
    }
  }

  // The X server of this test, a 1920 × 1080 one of its own unless its suite shares one: its
  // DISPLAY, empty when it did not start.
  virtual std::string start_display() {
    auto x = XTestServer::start("1920x1080x24");
    EXPECT_THAT(x, IsOk());
    if (!x.ok()) return "";
    x_.emplace(std::move(x).value());
    return x_->display();
  }

  // A tool's output, once it ended; nothing when it failed.
  std::optional<std::string> tool(const std::vector<std::string>& argv) {
    const auto out = dir_ / ("tool-" + std::to_string(tools_++) + ".out");
    auto child = ChildProcess::start(argv, out);
    if (!child.ok()) return std::nullopt;
    const auto status = child->wait_for(kLimit);
    if (status != 0) return std::nullopt;
    return read_whole_file(out);
  }
  std::string trimmed(const std::vector<std::string>& argv) {
    std::string out = tool(argv).value_or("");
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
      out.pop_back();
    return out;
  }

  // openbox, started again should it end before it manages the screen (it once did not come
  // up at all on a loaded machine; its log then says why).
  virtual void start_window_manager() {
    const auto managing = [&] {
      return contains(trimmed({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}), "window id");
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto wm = ChildProcess::start({"openbox", "--sm-disable"}, dir_ / "openbox.log");
      ASSERT_THAT(wm, IsOk());
      wm_.emplace(std::move(wm).value());
      if (wait_until([&] { return managing() || !wm_->running(); }, kLimit) && managing()) return;
    }
    FAIL() << "openbox did not manage the screen: " << read_whole_file(dir_ / "openbox.log");
  }

  // The window manager's Alt+F4 closes the window it has focused, so the window is made
  // active first, as a person clicks a window before closing it: one mapped on a loaded
  // machine may not have had the focus yet, and the keys then closed nothing.
  void press_alt_f4_on(const std::string& window) {
    ASSERT_TRUE(tool({"xdotool", "windowactivate", "--sync", window}));
    ASSERT_TRUE(tool({"xdotool", "key", "--clearmodifiers", "alt+F4"}));
  }

  void start_viewer(std::vector<std::string> args = {},
                    const std::string& name = "^Tavren \\(demo\\)$") {
    auto viewer = ChildProcess::start(program_.command(std::move(args)), log_path_);
    ASSERT_THAT(viewer, IsOk());
    viewer_.emplace(std::move(viewer).value());
    ASSERT_TRUE(wait_until(
        [&] {
          window_ = trimmed({"xdotool", "search", "--name", name});
          return !window_.empty() && window_.find('\n') == std::string::npos;
        },
        kLimit))
        << log();
  }

  std::string log() { return program_.text(read_whole_file(log_path_)); }

  // What a session from the test peers needs: their roots trusted, the development
  // credential.
  void use_session_environment() {
    for (const auto& [name, value] : testing::capture_environment(dir_)) {
      if (name == "TAVREN_TLS_ROOTS") {
        env_.set(name, program_.path(value));
      } else if (name != "HOME" && name != "PATH" && name != "TAVREN_CLIENT_MAX_MONITORS") {
        env_.set(name, value);
      }
    }
  }
  void watch_and_close(const FakeMediaHost& host, std::vector<std::string> args,
                       const std::string& title);
  bool logged(std::string_view line) {
    return wait_until([&] { return contains(log(), line); }, kLimit);
  }

  // The client window's size as the X server has it.
  std::pair<uint32_t, uint32_t> geometry() {
    const std::string info = trimmed({"xwininfo", "-id", window_});
    std::smatch width, height;
    if (!std::regex_search(info, width, std::regex("Width: (\\d+)")) ||
        !std::regex_search(info, height, std::regex("Height: (\\d+)"))) {
      return {0, 0};
    }
    return {uint32_t(std::stoul(width[1])), uint32_t(std::stoul(height[1]))};
  }

  // The window's pixels, RGB rows from the top.
  std::vector<uint8_t> screenshot() {
    const auto path = dir_ / "shot.rgb";
    if (!tool({"import", "-window", window_, "-depth", "8", "rgb:" + path.string()})) return {};
    const std::string bytes = read_whole_file(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }

  // A press once the bar has drawn the entry under the pointer hovered, so that the frame
  // that takes the press has the pointer there. Its result (a menu drawn, a log line) is for
  // the caller to wait on.
  void click(Spot at) {
    hover(at);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(tool({"xdotool", "click", "1"}));
  }
  // Moves the pointer to `at` and waits until the bar shows the entry there hovered. The bar
  // tells nobody that it has seen the pointer (no event, no log line): the entry's colour is
  // the one sign, and a loaded machine can hold the frame that draws it back for seconds.
  void hover(Spot at) {
    ASSERT_TRUE(tool(
        {"xdotool", "mousemove", "--window", window_, std::to_string(at.x), std::to_string(at.y)}));
    ASSERT_TRUE(hovered_at(at));
  }
  // The toolkit's light theme marks the entry under the pointer with a blue behind its text,
  // about (104,171,251); an open menu's entry is paler. The entries are on the bar's strip or
  // on a menu already drawn, which the picture shows through hardly at all.
  ::testing::AssertionResult hovered_at(Spot at) {
    std::string seen;
    const bool hovered = wait_until(
        [&] {
          const auto [width, height] = geometry();
          const std::vector<uint8_t> rgb = screenshot();
          if (width == 0 || rgb.size() < size_t{width} * height * 3) return false;
          const uint32_t y = uint32_t(at.y);
          const uint32_t from = uint32_t(std::max(at.x - 8, 0));
          const uint32_t to = std::min(uint32_t(at.x + 8), width - 1);
          for (uint32_t x = from; x <= to; ++x) {
            const uint8_t* pixel = &rgb[(size_t{y} * width + x) * 3];
            seen = fmt::format("{},{},{}", pixel[0], pixel[1], pixel[2]);
            if (pixel[0] > 70 && pixel[0] < 140 && pixel[1] > 140 && pixel[1] < 200 &&
                pixel[2] > 225)
              return true;
          }
          return false;
        },
        kLimit);
    if (hovered) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the entry at " << at.x << "," << at.y
                                         << " is not drawn hovered; its row shows " << seen;
  }

  // Waits until a menu is drawn at `at`: its pixel there leaves the pattern that the bottom
  // right corner of the picture (far from any menu) follows. A loaded machine can take more
  // than a second to draw a menu opened under the pointer, and a click before that lands on
  // the picture and closes the menu.
  ::testing::AssertionResult menu_drawn_at(Spot at) {
    std::string seen;
    const bool drawn = wait_until(
        [&] {
          const auto [width, height] = geometry();
          const std::vector<uint8_t> rgb = screenshot();
          if (width == 0 || rgb.size() < size_t{width} * height * 3) return false;
          const auto pixel = [&](uint32_t x, uint32_t y) {
            return &rgb[(size_t{y} * width + x) * 3];
          };
          const uint8_t* corner = pixel(width - 1, height - 1);
          const uint8_t* spot = pixel(uint32_t(at.x), uint32_t(at.y));
          const uint8_t blue = uint8_t(corner[2] - (width - 1 - uint32_t(at.x)));
          const uint8_t green = uint8_t(corner[1] - (height - 1 - uint32_t(at.y)));
          seen = fmt::format("{},{},{}", spot[0], spot[1], spot[2]);
          return spot[0] != corner[0] || spot[1] != green || spot[2] != blue;
        },
        kLimit);
    if (drawn) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "no menu drawn at " << at.x << "," << at.y << ", where the picture shows " << seen;
  }

  std::string title() { return trimmed({"xdotool", "getwindowname", window_}); }

  // The window's picture kept for a person to look at, when TAVREN_TEST_SHOTS names a folder.
  void keep_shot(const std::string& name) {
    const char* keep = std::getenv("TAVREN_TEST_SHOTS");
    if (keep == nullptr) return;
    (void)tool(
        {"import", "-window", window_, (std::filesystem::path(keep) / (name + ".png")).string()});
  }

  // How many lines of text the overlay shows: bands of rows below the bar's strip with
  // bright pixels in them, on the black picture of a session that has shown none yet.
  size_t overlay_text_lines(uint32_t strip) {
    const auto [width, height] = geometry();
    const std::vector<uint8_t> rgb = screenshot();
    if (width == 0 || rgb.size() < size_t{width} * height * 3) return 0;
    size_t lines = 0;
    bool in_line = false;
    for (uint32_t y = strip; y < height; ++y) {
      bool bright = false;
      for (uint32_t x = 0; x < width && !bright; ++x) {
        const uint8_t* p = &rgb[(size_t{y} * width + x) * 3];
        bright = p[0] > 128 && p[1] > 128 && p[2] > 128;
      }
      if (bright && !in_line) ++lines;
      in_line = bright;
    }
    return lines;
  }
  std::string net_wm_name() { return trimmed({"xprop", "-id", window_, "_NET_WM_NAME"}); }

  // The picture below `top` follows the pattern drawn at `scale` times its size: red the same
  // everywhere, blue less the column and green less the row (each divided by the scale) the
  // same everywhere, modulo 256. Scaled, the filter may round each by one, and a 50th of the
  // pixels may stand where a colour wraps around.
  static ::testing::AssertionResult shows_the_pattern(const std::vector<uint8_t>& rgb,
                                                      uint32_t width, uint32_t top, uint32_t rows,
                                                      uint32_t scale = 1) {
    if (rgb.size() < size_t{width} * (top + rows) * 3) {
      return ::testing::AssertionFailure() << "a screenshot of " << rgb.size() << " bytes";
    }
    const auto at = [&](uint32_t x, uint32_t y) { return &rgb[(size_t{y} * width + x) * 3]; };
    const uint8_t red = at(0, top)[0];
    const uint8_t blue = at(0, top)[2];
    const uint8_t green = at(0, top)[1];
    const int tolerance = scale == 1 ? 0 : 1;
    const size_t allowed_off = scale == 1 ? 0 : size_t{width} * rows / 50;
    const auto near = [&](uint8_t value, uint8_t expected) {
      const int off = int8_t(uint8_t(value - expected));
      return off >= -tolerance && off <= tolerance;
    };
    size_t off_pattern = 0;
    std::string first_off;
    for (uint32_t y = 0; y < rows; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* p = at(x, top + y);
        if (p[0] != red) {
          return ::testing::AssertionFailure() << "red " << int(p[0]) << " at " << x << "," << y
                                               << " where the first pixel has " << int(red);
        }
        if (near(p[2], uint8_t(blue + x / scale)) && near(p[1], uint8_t(green + y / scale))) {
          continue;
        }
        if (off_pattern++ == 0) {
          first_off =
              fmt::format("pixel {},{} below row {} is {},{},{}", x, y, top, p[0], p[1], p[2]);
        }
      }
    }
    if (off_pattern > allowed_off) {
      return ::testing::AssertionFailure()
             << off_pattern << " pixels off the pattern, the first " << first_off;
    }
    return ::testing::AssertionSuccess();
  }

  // Most of the strip is the bar's grey, where the pattern never repeats a colour that way.
  static bool shows_a_bar(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t strip) {
    size_t grey = 0;
    for (size_t i = 0; i + 2 < size_t{width} * strip * 3; i += 3) {
      if (rgb[i] == rgb[i + 1] && rgb[i + 1] == rgb[i + 2] && rgb[i] > 150) ++grey;
    }
    return grey * 2 > size_t{width} * strip;
  }

  TempDir dir_;
  ScopedEnv env_;
  std::optional<XTestServer> x_;
  std::string display_;
  std::optional<ChildProcess> wm_;
  const ViewerProgram program_ = ViewerProgram::from_environment();
  // Before the viewer, so that the viewer has ended when the Wine server is ended.
  std::optional<WinePrefixFolders> wine_folders_;
  std::optional<ChildProcess> viewer_;
  std::filesystem::path log_path_ = dir_ / "viewer.log";
  std::string window_;
  int tools_ = 0;
};

inline void ViewerWindowBinaryTest::watch_and_close(const FakeMediaHost& host,
                                                    std::vector<std::string> args,
                                                    const std::string& title) {
  start_window_manager();
  start_viewer(std::move(args), "^" + title + "$");
  EXPECT_EQ(net_wm_name(), "_NET_WM_NAME(UTF8_STRING) = \"" + title + "\"");
  ASSERT_TRUE(wait_until([&] { return geometry().second > kSessionHeight; }, kLimit));
  const auto [width, height] = geometry();
  ASSERT_EQ(width, kSessionWidth);
  const uint32_t strip = height - kSessionHeight;
  std::vector<uint8_t> shot;
  ASSERT_TRUE(wait_until(
      [&] {
        shot = screenshot();
        return bool(shows_the_pattern(shot, width, strip, kSessionHeight, 2));
      },
      kLimit))
      << shows_the_pattern(shot, width, strip, kSessionHeight, 2).message() << log();
  keep_shot(::testing::UnitTest::GetInstance()->current_test_info()->name());
  EXPECT_TRUE(logged("asking_host_for=1920x1080")) << log();

  ASSERT_TRUE(tool({"xdotool", "key", "--clearmodifiers", "alt+F4"}));
  const auto closed_at = std::chrono::steady_clock::now();
  EXPECT_EQ(viewer_->wait_for(kLimit), 0) << log();
  // At once, with room for a loaded machine: well under the 15 s of a session left to time out.
  EXPECT_LT(std::chrono::steady_clock::now() - closed_at, 10s);
  EXPECT_TRUE(contains(log(), "INFO vesk_client: session ended: window closed locally\n")) << log();
  // The host was told; the broker is not, after a normal end.
  using Bye = protocol::ClientToMediaHost::Bye;
  EXPECT_TRUE(host.record().wait_until([](const tavren::testing::MediaHostRecord::Messages& sent) {
    return tavren::testing::MediaHostRecord::count_in<Bye>(sent) == 1;
  }));
}

inline uint64_t unix_ms_from_now(std::chrono::milliseconds ahead) {
  const auto now = std::chrono::system_clock::now().time_since_epoch() + ahead;
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// The host's pattern at half the window's size, a picture every quarter second.
inline FakeMediaHostOptions pattern_host() {
  PatternHostOptions pattern;
  pattern.monitors = {{0, kSessionWidth / 2, kSessionHeight / 2}};
  pattern.period = 250ms;
  FakeMediaHostOptions options;
  options.script = std::make_shared<PatternHostScript>(pattern);
  return options;
}

}  // namespace tavren::client::viewer_window_testing
