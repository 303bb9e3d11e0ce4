#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "client/window/tests/viewer_window_binary_fixture.hpp"
#include "client/window_types/window_types.hpp"
#include "media/cursor_scaling.hpp"
#include "peers/fake_lane_host.hpp"

namespace tavren::client {
namespace {

using namespace viewer_window_testing;
using Message = protocol::MediaHostToClient;
using protocol::ClientToMediaHost;

const std::string kTitle = "Tavren \u2014 desk-1";

// The viewer in a session with a pattern host of several screens, and the host's pointer in
// the test's hands.
class ViewerMonitorsBinaryTest : public ViewerWindowBinaryTest {
 protected:
  void start_session(
      std::vector<tavren::testing::PatternMonitor> monitors, std::vector<std::string> options = {},
      std::optional<std::vector<tavren::testing::PatternMonitor>> later_monitors = std::nullopt) {
    PatternHostOptions pattern;
    pattern.monitors = std::move(monitors);
    pattern.later_monitors = std::move(later_monitors);
    pattern.period = 100ms;
    script_ = std::make_shared<PatternHostScript>(pattern);
    FakeMediaHostOptions host_options;
    host_options.script = script_;
    host_.emplace(host_options);
    broker_.emplace(FakeBroker::granting(client::testing::capture_grant_json(
        "session-1", protocol::to_string(host_->address()), false, host_->pin())));
    use_session_environment();
    start_window_manager();
    for (const std::string& arg : {std::string("connect"), protocol::to_string(broker_->address()),
                                   std::string("acme"), std::string("-"), std::string("desk-1")}) {
      options.push_back(arg);
    }
    start_viewer(options, "^" + kTitle + "$");
    main_ = window_;
  }

  // The id of the one window whose title is exactly this; empty while there is none.
  std::string window_named(const std::string& title) {
    const std::string found = trimmed({"xdotool", "search", "--name", "^" + title + "$"});
    return found.find('\n') == std::string::npos ? found : "";
  }
  std::string monitor_title(int number) {
    return kTitle + " \u2014 Monitor " + std::to_string(number);
  }

  // The width of the black bars at the left of the middle row and at the top of the middle
  // column of the window's picture: where the fitted video begins.
  std::pair<uint32_t, uint32_t> bars(const std::string& window) {
    window_ = window;
    const auto [width, height] = geometry();
    const std::vector<uint8_t> rgb = screenshot();
    if (width == 0 || rgb.size() < size_t{width} * height * 3) return {0, 0};
    const auto black = [&](uint32_t x, uint32_t y) {
      const uint8_t* p = &rgb[(size_t{y} * width + x) * 3];
      return p[0] < 8 && p[1] < 8 && p[2] < 8;
    };
    uint32_t left = 0, top = 0;
    while (left < width && black(left, height / 2))
      ++left;
    while (top < height && black(width / 2, top))
      ++top;
    return {left, top};
  }

  size_t count_in_log(std::string_view line) { return count_of(log(), line); }
  template <typename Kind>
  std::vector<Kind> host_got() {
    std::vector<Kind> out;
    for (const auto& message : host_->record().messages()) {
      if (const auto* kind = std::get_if<Kind>(&message.message)) out.push_back(*kind);
    }
    return out;
  }

  // The X server's pointer image: width, height, hotspot and ARGB pixels.
  struct XCursor {
    uint32_t width = 0, height = 0, hot_x = 0, hot_y = 0;
    std::vector<uint32_t> argb;
  };
  std::optional<XCursor> x_cursor() {
    const auto out = tool({TAVREN_X_CURSOR_IMAGE});
    if (!out) return std::nullopt;
    std::istringstream in(*out);
    XCursor cursor;
    in >> cursor.width >> cursor.height >> cursor.hot_x >> cursor.hot_y;
    std::string pixel;
    while (in >> pixel)
      cursor.argb.push_back(uint32_t(std::stoul(pixel, nullptr, 16)));
    return cursor;
  }

  std::pair<int, int> pointer_location() {
    const std::string out = trimmed({"xdotool", "getmouselocation", "--shell"});
    std::smatch x, y;
    if (!std::regex_search(out, x, std::regex("X=(\\d+)")) ||
        !std::regex_search(out, y, std::regex("Y=(\\d+)"))) {
      return {-1, -1};
    }
    return {std::stoi(x[1]), std::stoi(y[1])};
  }
  std::pair<int, int> window_origin(const std::string& window) {
    const std::string info = trimmed({"xwininfo", "-id", window});
    std::smatch x, y;
    if (!std::regex_search(info, x, std::regex("Absolute upper-left X: +(-?\\d+)")) ||
        !std::regex_search(info, y, std::regex("Absolute upper-left Y: +(-?\\d+)"))) {
      return {0, 0};
    }
    return {std::stoi(x[1]), std::stoi(y[1])};
  }

  // The window's whole rectangle on the screen, the window manager's frame included.
  DisplayRect outer_rect(const std::string& window) {
    const auto [x, y] = window_origin(window);
    const auto [width, height] = geometry_of(window);
    const std::string extents = trimmed({"xprop", "-id", window, "_NET_FRAME_EXTENTS"});
    std::smatch m;
    if (!std::regex_search(extents, m, std::regex("= (\\d+), (\\d+), (\\d+), (\\d+)"))) {
      return {x, y, x + int32_t(width), y + int32_t(height)};
    }
    return {x - std::stoi(m[1]), y - std::stoi(m[3]), x + int32_t(width) + std::stoi(m[2]),
            y + int32_t(height) + std::stoi(m[4])};
  }

  std::pair<uint32_t, uint32_t> geometry_of(const std::string& window) {
    window_ = window;
    return geometry();
  }

  void activate(const std::string& window) {
    ASSERT_TRUE(tool({"xdotool", "windowactivate", "--sync", window}));
  }
  void close_viewer() {
    activate(main_);
    ASSERT_TRUE(tool({"xdotool", "key", "--clearmodifiers", "alt+F4"}));
    EXPECT_EQ(viewer_->wait_for(kLimit), 0) << log();
  }

  std::shared_ptr<PatternHostScript> script_;
  std::optional<FakeMediaHost> host_;
  std::optional<FakeBroker> broker_;
  std::string main_;
};

TEST_F(ViewerMonitorsBinaryTest, EachHostScreenHasItsWindowUntilClosedAndTheFocusSetsThePace) {
  env_.set("TAVREN_CLIENT_THROTTLE_UNFOCUSED", "1");
  // Each screen its own shape, so that each window's picture shows which screen it is: in
  // the 1280 × 720 window, 16:9 fills it, 4:3 leaves bars of 160, a square bars of 280 and
  // 2:1 bars of 40 above and below. The fifth is more than the viewer opens.
  start_session({{0, 320, 180}, {1, 240, 180}, {2, 180, 180}, {3, 360, 180}, {4, 320, 180}},
                {"--max-monitors", "4"});
  std::vector<std::string> windows{main_};
  for (int number = 2; number <= 4; ++number) {
    std::string found;
    ASSERT_TRUE(
        wait_until([&] { return !(found = window_named(monitor_title(number))).empty(); }, kLimit))
        << number << log();
    windows.push_back(found);
  }
  const std::vector<std::pair<uint32_t, uint32_t>> expected_bars{
      {0, 0}, {160, 0}, {280, 0}, {0, 40}};
  for (size_t m = 1; m < windows.size(); ++m) {
    activate(windows[m]);
    std::pair<uint32_t, uint32_t> seen;
    EXPECT_TRUE(wait_until([&] { return (seen = bars(windows[m])) == expected_bars[m]; }, kLimit))
        << "monitor " << m << " shows bars " << seen.first << "," << seen.second << log();
    const auto [width, height] = geometry();
    EXPECT_EQ(std::pair(width, height), std::pair(kSessionWidth, kSessionHeight))
        << "no menu bar on a monitor's window";
  }
  // The square screen's picture, four times its size, is the host's pattern.
  window_ = windows[2];
  activate(windows[2]);
  std::vector<uint8_t> square;
  const auto square_shows_pattern = [&] {
    const std::vector<uint8_t> shot = screenshot();
    if (shot.size() < size_t{kSessionWidth} * kSessionHeight * 3) return false;
    square.clear();
    for (uint32_t y = 0; y < kSessionHeight; ++y) {
      const auto row = shot.begin() + std::ptrdiff_t((size_t{y} * kSessionWidth + 280) * 3);
      square.insert(square.end(), row, row + 720 * 3);
    }
    return bool(shows_the_pattern(square, 720, 0, 720, 4));
  };
  EXPECT_TRUE(wait_until(square_shows_pattern, kLimit))
      << shows_the_pattern(square, 720, 0, 720, 4).message();

  // The focus moving between the viewer's windows says nothing to the host; leaving them all
  // for another program slows the session and turns its sound off, and coming back undoes it.
  activate(main_);
  const size_t caps_before = host_got<ClientToMediaHost::FrameRateCap>().size();
  for (const std::string& window : windows)
    activate(window);
  activate(main_);
  auto other = ChildProcess::start({"xlogo", "-name", "another-program"}, dir_ / "xlogo.log");
  ASSERT_THAT(other, IsOk());
  std::string other_window;
  ASSERT_TRUE(wait_until(
      [&] {
        return !(other_window = trimmed({"xdotool", "search", "--classname", "another-program"}))
                    .empty();
      },
      kLimit));
  activate(other_window.substr(0, other_window.find('\n')));
  using Record = tavren::testing::MediaHostRecord;
  // The cap goes first and the sound's switch after it: both are waited for.
  const auto told = [&](size_t caps, bool sound) {
    return host_->record().wait_until(
        [&](const Record::Messages& got) {
          const auto last_audio = std::find_if(got.rbegin(), got.rend(), [](const auto& m) {
            return std::holds_alternative<ClientToMediaHost::AudioEnabled>(m.message);
          });
          return Record::count_in<ClientToMediaHost::FrameRateCap>(got) >= caps &&
                 last_audio != got.rend() &&
                 std::get<ClientToMediaHost::AudioEnabled>(last_audio->message).enabled == sound;
        },
        std::chrono::milliseconds(kLimit));
  };
  ASSERT_TRUE(told(caps_before + 1, false)) << log();
  activate(main_);
  ASSERT_TRUE(told(caps_before + 2, true)) << log();
  const auto caps = host_got<ClientToMediaHost::FrameRateCap>();
  ASSERT_EQ(caps.size(), caps_before + 2) << "the moves between the viewer's windows sent one";
  EXPECT_EQ(caps[caps_before].cap, std::optional<uint32_t>(1));
  EXPECT_EQ(caps[caps_before + 1].cap, std::nullopt);

  // Closing a monitor's window closes it for the run; the others go on.
  activate(windows[1]);
  ASSERT_TRUE(tool({"xdotool", "key", "--clearmodifiers", "alt+F4"}));
  EXPECT_TRUE(wait_until([&] { return window_named(monitor_title(2)).empty(); }, kLimit));
  EXPECT_TRUE(logged("session: closing the window for an additional monitor")) << log();
  // Ten of the once-a-second lines at least, two since the close: the log stays bounded all
  // the while, and the rates name the windows left.
  const std::string rates = "client: window rates";
  const size_t rates_at_close = count_in_log(rates);
  EXPECT_TRUE(wait_until(
      [&] { return count_in_log(rates) >= std::max<size_t>(10, rates_at_close + 2); }, kLimit))
      << log();
  EXPECT_TRUE(window_named(monitor_title(2)).empty()) << "closed windows stay closed";
  EXPECT_FALSE(window_named(monitor_title(3)).empty());
  EXPECT_FALSE(window_named(monitor_title(4)).empty());
  EXPECT_EQ(count_in_log("session: the host listed more screens than this viewer asked for"), 1u)
      << log();
  EXPECT_EQ(count_in_log("session: showing an additional host monitor in its own window"), 3u);
  EXPECT_EQ(count_in_log("could not open a"), 0u);
  EXPECT_TRUE(std::regex_search(log(), std::regex("extra=m2:\\d+ gap\\d+ms m3:\\d+ gap\\d+ms\n")))
      << log();
  close_viewer();
}

// The second screen's window opens where a new window goes: cascaded from the main one, whose
// title bar and menu strip stay in sight, and wholly on the display.
TEST_F(ViewerMonitorsBinaryTest, ASecondScreensWindowLeavesTheMainWindowsTitleAndMenuInSight) {
  start_session({{0, 320, 180}, {1, 320, 180}}, {"--max-monitors", "2"});
  std::string second;
  ASSERT_TRUE(
      wait_until([&] { return !(second = window_named(monitor_title(2))).empty(); }, kLimit))
      << log();
  ASSERT_TRUE(wait_until([&] { return geometry_of(main_).second > kSessionHeight; }, kLimit));
  const int32_t strip = int32_t(geometry_of(main_).second - kSessionHeight);
  const DisplayRect main = outer_rect(main_);
  DisplayRect monitor;
  ASSERT_TRUE(wait_until(
      [&] {
        monitor = outer_rect(second);
        return geometry_of(second) == std::pair(kSessionWidth, kSessionHeight);
      },
      kLimit));
  const auto text = [](const DisplayRect& r) {
    return fmt::format("{},{} to {},{}", r.left, r.top, r.right, r.bottom);
  };
  const std::string where = "main " + text(main) + ", monitor 2 " + text(monitor);
  if (const char* shots = std::getenv("TAVREN_TEST_SHOTS")) {
    (void)tool({"import", "-window", "root", std::string(shots) + "/two-screens.png"});
  }

  // The main window's title bar and strip: everything above its picture.
  const int32_t picture_top = window_origin(main_).second + strip;
  EXPECT_GE(monitor.top, picture_top) << where;
  EXPECT_GT(monitor.left, main.left) << where;
  EXPECT_LT(monitor.top, main.bottom) << where << ": cascaded, not thrown far off";
  EXPECT_GE(monitor.left, 0) << where;
  EXPECT_GE(monitor.top, 0) << where;
  EXPECT_LE(monitor.right, 1920) << where;
  EXPECT_LE(monitor.bottom, 1080) << where;
  close_viewer();
}

TEST_F(ViewerMonitorsBinaryTest, AScreenTheHostNoLongerListsTakesItsWindowWithIt) {
  // Three screens, then, after the connection drops, the same host with two.
  start_session({{0, 320, 180}, {1, 320, 180}, {2, 320, 180}}, {"--max-monitors", "3"},
                std::vector<tavren::testing::PatternMonitor>{{0, 320, 180}, {1, 320, 180}});
  for (int number : {2, 3}) {
    EXPECT_TRUE(wait_until([&] { return !window_named(monitor_title(number)).empty(); }, kLimit))
        << number << log();
  }
  host_->peer().close_all(0, "dropped for a test");
  ASSERT_TRUE(host_->peer().wait_for_handshakes(2, kLimit)) << log();
  EXPECT_TRUE(wait_until([&] { return window_named(monitor_title(3)).empty(); }, kLimit)) << log();
  EXPECT_TRUE(logged("session: closing the window of a monitor the host no longer lists monitor=2"))
      << log();
  // Its title tells of the reconnection for up to a second after it, then is plain again.
  EXPECT_TRUE(wait_until([&] { return !window_named(monitor_title(2)).empty(); }, kLimit))
      << "the screen still listed keeps its window";
  close_viewer();
}

// The host goes away: the second screen's window keeps its last picture, and its title says,
// as the main window's does, that the session is reconnecting and why the attempt failed.
TEST_F(ViewerMonitorsBinaryTest, AMonitorsWindowTellsThatTheSessionIsReconnecting) {
  start_session({{0, 320, 180}, {1, 320, 180}}, {"--max-monitors", "2"});
  std::string second;
  ASSERT_TRUE(
      wait_until([&] { return !(second = window_named(monitor_title(2))).empty(); }, kLimit))
      << log();
  const std::string host = protocol::to_string(host_->address());
  host_->peer().close_all(0, "dropped for a test");
  host_.reset();
  const std::string refused = std::regex_replace(
      host + " refused the connection: nothing listens on that port", std::regex("[.]"), "\\.");
  const std::regex away(monitor_title(2) + " \u2014 [-|/\\\\] (re)?connecting\u2026.* \u2014 .*" +
                        refused);
  std::string seen;
  EXPECT_TRUE(wait_until(
      [&] {
        return std::regex_match(seen = trimmed({"xdotool", "getwindowname", second}), away);
      },
      kLimit))
      << seen << "\n"
      << log();
  // The main window's title is written in its own redraw, which may come a turn later.
  std::string main_title;
  EXPECT_TRUE(wait_until(
      [&] {
        main_title = trimmed({"xdotool", "getwindowname", main_});
        return main_title.starts_with(kTitle + " \u2014 ");
      },
      kLimit))
      << main_title;
  window_ = second;
  keep_shot("monitor-2-reconnecting");
  close_viewer();
}

// Ctrl+Alt+F with more host screens than local displays: the first host screen takes the one
// display, its window in full screen there with the menu strip kept and the pointer held;
// the windows of the screens left over stay as they were. Ctrl+Alt+Shift+Q gives it back.
TEST_F(ViewerMonitorsBinaryTest, TheEveryScreenShortcutGivesTheOnlyDisplayToTheFirstScreen) {
  start_session({{0, 320, 180}, {1, 320, 180}, {2, 320, 180}}, {"--max-monitors", "3"});
  std::vector<std::string> windows{main_};
  for (int number = 2; number <= 3; ++number) {
    std::string found;
    ASSERT_TRUE(
        wait_until([&] { return !(found = window_named(monitor_title(number))).empty(); }, kLimit))
        << number << log();
    windows.push_back(found);
  }
  const auto placement = [&](const std::string& window) {
    window_ = window;
    const auto [width, height] = geometry();
    const auto [x, y] = window_origin(window);
    return fmt::format(
        "{}x{}+{}+{}{}", width, height, x, y,
        contains(trimmed({"xprop", "-id", window, "_NET_WM_STATE"}), "_NET_WM_STATE_FULLSCREEN")
            ? " full screen"
            : "");
  };
  std::vector<std::string> before;
  for (const std::string& window : windows)
    before.push_back(placement(window));
  const uint32_t strip = geometry_of(main_).second - kSessionHeight;

  activate(main_);
  ASSERT_TRUE(tool({"xdotool", "key", "ctrl+alt+f"}));
  EXPECT_TRUE(
      logged("ctrl+alt+f: fullscreen 1:1 screens=3 displays=1 plan=[0->0, 1->none, "
             "2->none]"))
      << log();
  std::string seen;
  EXPECT_TRUE(
      wait_until([&] { return (seen = placement(main_)) == "1920x1080+0+0 full screen"; }, kLimit))
      << seen;
  EXPECT_TRUE(logged(
      fmt::format("client: window resized; telling the host its new render target window=1920x{}",
                  1080 - strip)))
      << log();
  for (const int monitor : {1, 2}) {
    EXPECT_TRUE(logged(fmt::format(
        "ctrl+alt+f: no display left for this screen; leaving its window alone monitor={}",
        monitor)));
  }
  for (size_t i = 1; i < windows.size(); ++i)
    EXPECT_EQ(placement(windows[i]), before[i]) << i;

  ASSERT_TRUE(tool({"xdotool", "key", "ctrl+alt+shift+q"}));
  EXPECT_TRUE(wait_until([&] { return (seen = placement(main_)) == before[0]; }, kLimit)) << seen;
  close_viewer();
}

// A picture of distinct opaque colours, with its hotspot away from the corner.
Message::CursorShape host_shape(uint64_t serial) {
  Message::CursorShape shape{serial, 24, 16, 3, 2, {}};
  for (uint32_t y = 0; y < shape.height; ++y) {
    for (uint32_t x = 0; x < shape.width; ++x) {
      shape.rgba.insert(shape.rgba.end(), {uint8_t(x * 10), uint8_t(y * 15), 200, 255});
    }
  }
  return shape;
}

TEST_F(ViewerMonitorsBinaryTest, TheHostsPointerIsDrawnHiddenWhenPaintedAndFollowedWhenItMoves) {
  start_session({{0, 640, 360}});
  ASSERT_TRUE(wait_until([&] { return geometry().second > kSessionHeight; }, kLimit));
  const uint32_t strip = geometry().second - kSessionHeight;
  ASSERT_TRUE(wait_until([&] { return bars(main_).first == 0; }, kLimit)) << "no picture" << log();
  activate(main_);
  ASSERT_TRUE(
      tool({"xdotool", "mousemove", "--window", main_, "100", std::to_string(strip + 100)}));

  // The shape, scaled to the system's 32 pixels, hotspot and all.
  const Message::CursorShape shape = host_shape(5);
  script_->send_soon(Message{shape});
  script_->send_soon(Message{Message::CursorState{5, 5124, 9115, true}});
  const media::CursorImage scaled = media::scale_cursor_image(
      {shape.rgba, shape.width, shape.height, shape.hotspot_x, shape.hotspot_y}, 32);
  std::vector<uint32_t> expected;
  for (size_t i = 0; i + 3 < scaled.rgba.size(); i += 4) {
    expected.push_back(uint32_t(scaled.rgba[i + 3]) << 24 | uint32_t(scaled.rgba[i]) << 16 |
                       uint32_t(scaled.rgba[i + 1]) << 8 | scaled.rgba[i + 2]);
  }
  std::optional<XCursor> seen;
  ASSERT_TRUE(wait_until(
      [&] {
        seen = x_cursor();
        return seen && seen->width == scaled.width && seen->height == scaled.height;
      },
      kLimit))
      << log();
  EXPECT_EQ(seen->hot_x, scaled.hotspot_x);
  EXPECT_EQ(seen->hot_y, scaled.hotspot_y);
  EXPECT_EQ(seen->argb, expected);

  // Painted into the picture: ours goes; and comes back when the host stops painting.
  script_->send_soon(Message{Message::CursorEmbedded{true}});
  EXPECT_TRUE(wait_until(
      [&] {
        seen = x_cursor();
        return seen && std::all_of(seen->argb.begin(), seen->argb.end(),
                                   [](uint32_t p) { return (p >> 24) == 0; });
      },
      kLimit))
      << log();
  script_->send_soon(Message{Message::CursorEmbedded{false}});
  EXPECT_TRUE(wait_until([&] { return (seen = x_cursor()) && seen->argb == expected; }, kLimit));

  // The host moves its pointer by itself: ours follows, and the move that causes here does
  // not go back to the host.
  script_->send_soon(Message{Message::CursorState{5, 49151, 49151, true}});
  const auto [left, top] = window_origin(main_);
  const int want_x = left + 959;
  const int want_y = top + int(strip) + 539;
  std::pair<int, int> at;
  EXPECT_TRUE(wait_until(
      [&] {
        at = pointer_location();
        return std::abs(at.first - want_x) <= 2 && std::abs(at.second - want_y) <= 2;
      },
      kLimit))
      << at.first << "," << at.second << " not " << want_x << "," << want_y << log();
  EXPECT_TRUE(logged("cursor: the client MOVED this machine's real pointer")) << log();
  EXPECT_TRUE(
      wait_until([&] { return std::regex_search(log(), std::regex("swallowed=1")); }, kLimit))
      << log();
  for (const protocol::InputEvent& sent : host_->lanes().input()) {
    const auto* move = std::get_if<protocol::input::PointerMove>(&sent.event);
    if (move == nullptr) continue;
    EXPECT_FALSE(std::abs(int(move->x) - 49151) < 300 && std::abs(int(move->y) - 49151) < 300)
        << "the warp's echo reached the host: " << move->x << "," << move->y;
  }
  close_viewer();
}

}  // namespace
}  // namespace tavren::client
