#include <algorithm>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "client/window/tests/viewer_window_binary_fixture.hpp"

namespace tavren::client {
namespace {

using namespace viewer_window_testing;
using tavren::testing::PatternMonitor;

const std::string kDeskTitle = "Tavren \u2014 desk-1";
// Wider than the session's window with its frame, so that the window is on screen whole.
constexpr uint32_t kDisplayWidth = 1600;
constexpr uint32_t kDisplayHeight = 900;
// The View menu's Full Screen item.
constexpr Spot kFullScreenItem{50, 50};

// Where a window stands, as the X server has it.
struct Placement {
  int screen = -1;
  int x = 0;
  int y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool fullscreen = false;
  friend bool operator==(const Placement&, const Placement&) = default;
};

std::ostream& operator<<(std::ostream& out, const Placement& p) {
  return out << "screen " << p.screen << " " << p.width << "x" << p.height << "+" << p.x << "+"
             << p.y << (p.fullscreen ? " full screen" : "");
}

// The viewer on an X server of two screens, each a local display to the viewer (SDL lists an
// X server's screens as its displays; it reads no Xinerama, and Xvfb's would lay the screens
// over each other). The suite's tests share the server and its window manager.
class ViewerDisplaysBinaryTest : public ViewerWindowBinaryTest {
 protected:
  static void SetUpTestSuite() {
    auto x = XTestServer::start(std::vector<std::string>{"1600x900x24", "1600x900x24"});
    ASSERT_THAT(x, IsOk());
    server_ = new XTestServer(std::move(x).value());
    folder_ = new TempDir();
    ScopedEnv display;
    display.set("DISPLAY", server_->display());
    auto manager = tavren::testing::start_window_manager(*folder_ / "openbox.log");
    ASSERT_THAT(manager, IsOk());
    manager_ = new ChildProcess(std::move(manager).value());
  }
  static void TearDownTestSuite() {
    delete manager_;
    delete server_;
    delete folder_;
    manager_ = nullptr;
    server_ = nullptr;
    folder_ = nullptr;
  }
  std::string start_display() override { return server_ != nullptr ? server_->display() : ""; }
  void start_window_manager() override {}

  void start_session(std::vector<PatternMonitor> monitors, std::vector<std::string> options = {}) {
    PatternHostOptions pattern;
    pattern.monitors = std::move(monitors);
    pattern.period = 100ms;
    FakeMediaHostOptions host_options;
    host_options.script = std::make_shared<PatternHostScript>(pattern);
    host_.emplace(host_options);
    broker_.emplace(FakeBroker::granting(client::testing::capture_grant_json(
        "session-1", protocol::to_string(host_->address()), false, host_->pin())));
    use_session_environment();
    for (const std::string& arg : {std::string("connect"), protocol::to_string(broker_->address()),
                                   std::string("acme"), std::string("-"), std::string("desk-1")}) {
      options.push_back(arg);
    }
    start_viewer(options, "^" + kDeskTitle + "$");
    main_ = window_;
    ASSERT_TRUE(wait_until([&] { return geometry().second > kSessionHeight; }, kLimit)) << log();
    strip_ = geometry().second - kSessionHeight;
  }

  Placement placement(const std::string& window) {
    Placement p;
    const std::string info = trimmed({"xwininfo", "-id", window});
    std::smatch x, y, width, height;
    if (!std::regex_search(info, x, std::regex("Absolute upper-left X: +(-?\\d+)")) ||
        !std::regex_search(info, y, std::regex("Absolute upper-left Y: +(-?\\d+)")) ||
        !std::regex_search(info, width, std::regex("Width: (\\d+)")) ||
        !std::regex_search(info, height, std::regex("Height: (\\d+)"))) {
      return p;
    }
    p.x = std::stoi(x[1]);
    p.y = std::stoi(y[1]);
    p.width = uint32_t(std::stoul(width[1]));
    p.height = uint32_t(std::stoul(height[1]));
    for (int screen = 0; screen < 2; ++screen) {
      const std::string on = trimmed(
          {"xdotool", "search", "--screen", std::to_string(screen), "--name", "^" + kDeskTitle});
      if (contains("\n" + on + "\n", "\n" + std::to_string(std::stoul(window)) + "\n")) {
        p.screen = screen;
      }
    }
    p.fullscreen =
        contains(trimmed({"xprop", "-id", window, "_NET_WM_STATE"}), "_NET_WM_STATE_FULLSCREEN");
    return p;
  }

  std::string active_window() { return trimmed({"xdotool", "getactivewindow"}); }
  void activate(const std::string& window) {
    ASSERT_TRUE(tool({"xdotool", "windowactivate", "--sync", window}));
  }

  // Where the pointer is after a move to the middle of the other display, asked on the same
  // connection so that the answer comes after the move.
  std::string move_pointer_to_other_display() {
    return trimmed({"xdotool", "mousemove", "--screen", "1", "800", "450", "getmouselocation"});
  }

  bool host_got(uint32_t scan_code, bool pressed) {
    const protocol::InputEvent wanted{protocol::input::Key{scan_code, pressed}};
    const auto got = host_->lanes().input();
    return std::find(got.begin(), got.end(), wanted) != got.end();
  }
  // An X typed in the viewer, waited for at the host: what was typed before it has arrived.
  void type_marker() {
    const auto markers = [&] {
      const auto got = host_->lanes().input();
      return std::count(got.begin(), got.end(),
                        protocol::InputEvent{protocol::input::Key{0x2D, true}});
    };
    const auto before = markers();
    ASSERT_TRUE(tool({"xdotool", "key", "x"}));
    ASSERT_TRUE(wait_until([&] { return markers() > before; }, kLimit)) << log();
  }

  // Whether the host was told this render target for the main window `times` times.
  bool host_told_render_target(uint32_t width, uint32_t height, size_t times = 1) {
    using Target = protocol::ClientToMediaHost::RenderTarget;
    return host_->record().wait_until(
        [&](const tavren::testing::MediaHostRecord::Messages& got) {
          return size_t(std::count_if(got.begin(), got.end(), [&](const auto& message) {
                   const auto* target = std::get_if<Target>(&message.message);
                   return target != nullptr && *target == Target{width, height, 0};
                 })) >= times;
        },
        std::chrono::milliseconds(kLimit));
  }

  // Whether the main window's top rows show the menu strip's grey.
  bool strip_drawn(uint32_t width, uint32_t rows) {
    const std::vector<uint8_t> shot = screenshot();
    return shot.size() >= size_t{width} * rows * 3 && shows_a_bar(shot, width, rows);
  }

  void close_viewer() {
    ASSERT_TRUE(tool({"xdotool", "windowactivate", "--sync", main_}));
    ASSERT_TRUE(tool({"xdotool", "key", "--clearmodifiers", "alt+F4"}));
    EXPECT_EQ(viewer_->wait_for(kLimit), 0) << log();
  }

  static inline XTestServer* server_ = nullptr;
  static inline TempDir* folder_ = nullptr;
  static inline ChildProcess* manager_ = nullptr;
  std::optional<FakeMediaHost> host_;
  std::optional<FakeBroker> broker_;
  std::string main_;
  uint32_t strip_ = 0;
};

// In full screen the window covers its display and the pointer cannot leave it for the other
// display; keys go to the host only from a viewer window in front. In by the View menu's
// Full Screen, out by Ctrl+Alt+Shift+Q, the strip and the host's render target following;
// then in by Ctrl+Alt+F and out by F11.
TEST_F(ViewerDisplaysBinaryTest, FullScreenCoversItsDisplayAndThePointerCannotLeaveForTheOther) {
  start_session({{0, 640, 480}});
  auto other = ChildProcess::start({"xlogo", "-name", "another-program"}, dir_ / "xlogo.log");
  ASSERT_THAT(other, IsOk());
  std::string other_window;
  ASSERT_TRUE(wait_until(
      [&] {
        other_window = trimmed({"xdotool", "search", "--classname", "another-program"});
        return !other_window.empty() && other_window.find('\n') == std::string::npos;
      },
      kLimit));
  const Placement windowed{0, 0, 0, kSessionWidth, kSessionHeight + strip_, false};
  const Placement before = placement(main_);
  ASSERT_EQ(before.screen, 0);
  ASSERT_EQ(std::pair(before.width, before.height), std::pair(windowed.width, windowed.height));

  // Windowed, the capture is off: openbox takes Alt+Tab, and no Tab reaches the host.
  activate(main_);
  ASSERT_TRUE(tool({"xdotool", "key", "alt+Tab"}));
  EXPECT_TRUE(wait_until([&] { return active_window() != main_; }, kLimit));
  activate(main_);
  type_marker();
  EXPECT_FALSE(host_got(0x0F, true)) << "a Tab reached the host";

  click(kViewMenu);
  ASSERT_TRUE(menu_drawn_at(kFullScreenItem));
  click(kFullScreenItem);
  const Placement full{0, 0, 0, kDisplayWidth, kDisplayHeight, true};
  Placement seen;
  ASSERT_TRUE(wait_until([&] { return (seen = placement(main_)) == full; }, kLimit))
      << seen << log();
  EXPECT_TRUE(host_told_render_target(kDisplayWidth, kDisplayHeight)) << log();
  EXPECT_TRUE(wait_until([&] { return !strip_drawn(kDisplayWidth, 19); }, kLimit))
      << "the menu strip is gone";
  EXPECT_TRUE(contains(move_pointer_to_other_display(), "screen:0"));

  // Another window in front takes the keys: the Windows key typed there never reaches the
  // host, though the viewer holds the input.
  activate(other_window);
  ASSERT_TRUE(tool({"xdotool", "key", "super"}));
  activate(main_);
  type_marker();
  EXPECT_FALSE(host_got(0xE05B, true)) << "the Windows key reached the host";
  ASSERT_TRUE(wait_until([&] { return placement(main_).fullscreen; }, kLimit));

  ASSERT_TRUE(tool({"xdotool", "key", "ctrl+alt+shift+q"}));
  ASSERT_TRUE(wait_until(
      [&] {
        seen = placement(main_);
        return !seen.fullscreen && seen.width == windowed.width && seen.height == windowed.height;
      },
      kLimit))
      << seen << log();
  EXPECT_TRUE(host_told_render_target(kSessionWidth, kSessionHeight, 2)) << log();
  EXPECT_TRUE(wait_until([&] { return strip_drawn(kSessionWidth, strip_); }, kLimit))
      << "the menu strip is back";
  EXPECT_TRUE(contains(move_pointer_to_other_display(), "screen:1")) << "the pointer is free";

  // Ctrl+Alt+F gives the one host screen the first display and holds the pointer there too,
  // the strip kept; F11 ends it.
  activate(main_);
  ASSERT_TRUE(tool({"xdotool", "key", "ctrl+alt+f"}));
  EXPECT_TRUE(logged("ctrl+alt+f: fullscreen 1:1 screens=1 displays=2 plan=[0->0]")) << log();
  ASSERT_TRUE(wait_until([&] { return (seen = placement(main_)) == full; }, kLimit)) << seen;
  EXPECT_TRUE(host_told_render_target(kDisplayWidth, kDisplayHeight - strip_)) << log();
  EXPECT_TRUE(contains(move_pointer_to_other_display(), "screen:0"));
  ASSERT_TRUE(tool({"xdotool", "key", "F11"}));
  ASSERT_TRUE(wait_until([&] { return !(seen = placement(main_)).fullscreen; }, kLimit)) << seen;
  EXPECT_TRUE(host_told_render_target(kSessionWidth, kSessionHeight, 3)) << log();
  EXPECT_TRUE(contains(move_pointer_to_other_display(), "screen:1"));
  other->stop();
  close_viewer();
}

}  // namespace
}  // namespace tavren::client
