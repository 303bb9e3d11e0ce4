#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "client/window/tests/viewer_window_binary_fixture.hpp"

namespace tavren::client {
namespace {

using namespace viewer_window_testing;

TEST_F(ViewerWindowBinaryTest, TheDemoWindowAsAPersonSeesAndUsesIt) {
  start_window_manager();
  start_viewer();

  EXPECT_EQ(title(), "Tavren (demo)");
  EXPECT_EQ(net_wm_name(), "_NET_WM_NAME(UTF8_STRING) = \"Tavren (demo)\"");
  // Wine's X11 driver hands the window manager the icon at the system's icon size.
  const std::string icon_size = program_.under_wine() ? "32, 32, " : "256, 256, ";
  // The icon is set just after the window is made, which the title already finds.
  const auto icon = [&] {
    return trimmed({"xprop", "-id", window_, "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"});
  };
  EXPECT_TRUE(wait_until([&] { return icon().starts_with("_NET_WM_ICON(CARDINAL) = "); }, kLimit));
  EXPECT_THAT(icon(), ::testing::StartsWith("_NET_WM_ICON(CARDINAL) = " + icon_size));

  // The bar's strip is added above the client area, which keeps the size asked for.
  ASSERT_TRUE(wait_until([&] { return geometry().second > kDemoHeight; }, kLimit));
  const auto [width, height] = geometry();
  ASSERT_EQ(width, kDemoWidth);
  const uint32_t strip = height - kDemoHeight;
  EXPECT_LT(strip, 40u);
  std::vector<uint8_t> shot;
  ASSERT_TRUE(wait_until(
      [&] {
        shot = screenshot();
        return shows_the_pattern(shot, width, strip, kDemoHeight) &&
               shows_a_bar(shot, width, strip);
      },
      kLimit))
      << shows_the_pattern(shot, width, strip, kDemoHeight).message();
  keep_shot("demo");
  ASSERT_TRUE(
      logged("client: window resized; telling the host its new render target "
             "window=640x360"))
      << log();

  // One render target per new size, the strip left out; none for a minimised window.
  ASSERT_TRUE(tool({"xdotool", "windowsize", window_, "800", std::to_string(500)}));
  const std::string resized = fmt::format(
      "client: window resized; telling the host its new render target window=800x{}", 500 - strip);
  EXPECT_TRUE(logged(resized)) << log();
  ASSERT_TRUE(tool({"xdotool", "windowminimize", window_}));
  EXPECT_TRUE(wait_until(
      [&] {
        return contains(trimmed({"xprop", "-id", window_, "_NET_WM_STATE"}), "HIDDEN");
      },
      kLimit));
  ASSERT_TRUE(tool({"xdotool", "windowactivate", "--sync", window_}));
  // The viewer takes the X server's events in order: once it has told the host of a later
  // size, it has been through the minimise and the restore, which told the host nothing.
  ASSERT_TRUE(tool({"xdotool", "windowsize", window_, "700", "500"}));
  EXPECT_TRUE(logged(fmt::format(
      "client: window resized; telling the host its new render target window=700x{}", 500 - strip)))
      << log();
  EXPECT_EQ(count_of(log(), "client: window resized; telling the host"), 3u) << log();

  // A normal close: the window manager's Alt+F4.
  press_alt_f4_on(window_);
  const auto closed_at = std::chrono::steady_clock::now();
  const auto status = viewer_->wait_for(kLimit);
  EXPECT_EQ(status, 0) << log();
  // At once, with room for a loaded machine: nothing on a close waits for long but a session
  // left to time out, which takes 15 s.
  EXPECT_LT(std::chrono::steady_clock::now() - closed_at, 10s);
  EXPECT_FALSE(contains(log(), " WARN ")) << log();
}

// The drawn bar's menus: each choice acts and is saved.
TEST_F(ViewerWindowBinaryTest, TheDemoWindowsMenuChoicesActAndAreSaved) {
  start_window_manager();
  start_viewer();
  ASSERT_TRUE(wait_until([&] { return geometry().second > kDemoHeight; }, kLimit));
  const auto [width, height] = geometry();
  const uint32_t strip = height - kDemoHeight;
  ASSERT_TRUE(wait_until([&] { return shows_a_bar(screenshot(), width, strip); }, kLimit));

  click(kViewMenu);
  ASSERT_TRUE(menu_drawn_at(kTenBitItem));
  click(kTenBitItem);
  EXPECT_TRUE(logged("10-bit preference saved; it applies from the next connect ten_bit=true"))
      << log();
  click(kViewMenu);
  ASSERT_TRUE(menu_drawn_at(kFrameRateSubmenu));
  hover(kFrameRateSubmenu);
  ASSERT_TRUE(menu_drawn_at(kSixtyFpsItem));
  hover({kSixtyFpsItem.x, kFrameRateSubmenu.y});
  click(kSixtyFpsItem);
  EXPECT_TRUE(logged("menu: frame-rate cap set and saved; it applies on the next connect fps=60"))
      << log();
  click(kDevicesMenu);
  ASSERT_TRUE(menu_drawn_at(kUsbItem));
  click(kUsbItem);
  EXPECT_TRUE(
      logged("USB passthrough: not implemented yet \u2014 this menu entry is a "
             "placeholder scaffold, see PLAN_USB_DRIVE.md"))
      << log();
  click(kViewMenu);
  ASSERT_TRUE(menu_drawn_at(kFpsInTitleItem));
  click(kFpsInTitleItem);
  EXPECT_TRUE(logged("menu: frame rate in the title bar; it applies within a second on=true"))
      << log();
  const client_settings::Settings saved =
      client_settings::read_client_settings(dir_ / "roaming/tavren/client.json");
  EXPECT_EQ(saved.ten_bit, true);
  EXPECT_EQ(saved.max_fps, 60u);
  EXPECT_EQ(saved.fps_in_title, true);

  // The title with its frame rate, exactly as UTF-8 where the window manager reads it.
  std::string with_rate;
  EXPECT_TRUE(wait_until(
      [&] {
        with_rate = title();
        return std::regex_match(with_rate, std::regex("Tavren \\(demo\\) \u2014 [0-9]+ fps"));
      },
      kLimit))
      << with_rate;
  EXPECT_EQ(net_wm_name(), "_NET_WM_NAME(UTF8_STRING) = \"" + with_rate + "\"");
  EXPECT_THAT(trimmed({"xprop", "-id", window_, "WM_NAME"}),
              ::testing::StartsWith("WM_NAME(UTF8_STRING) = \"Tavren (demo) \u2014 "));

  press_alt_f4_on(window_);
  EXPECT_EQ(viewer_->wait_for(kLimit), 0) << log();
}

// A session as a person runs it: the host's picture in a window titled with the desktop, and
// a close that ends the session and the program with status 0.
TEST_F(ViewerWindowBinaryTest, ConnectShowsTheHostsPictureTitledWithItsDesktop) {
  FakeMediaHost host(pattern_host());
  FakeBroker broker(FakeBroker::granting(testing::capture_grant_json(
      "session-1", protocol::to_string(host.address()), false, host.pin())));
  use_session_environment();
  watch_and_close(host, {"connect", protocol::to_string(broker.address()), "acme", "-", "desk-1"},
                  "Tavren \u2014 desk-1");
}

TEST_F(ViewerWindowBinaryTest, AVerifiedTicketShowsTheHostsPictureTitledWithItsDesktopName) {
  FakeMediaHost host(pattern_host());
  use_session_environment();
  dir_.write("roaming/tavren/trusted-roots.pem", testing::trust_list_with("root"));
  const std::string descriptor =
      fmt::format(R"({{"session":"s-1","host":"h-1","desktop":"d-1","media_token":"media-token",)"
                  R"("relay_endpoint":"{}","via_relay":false,"host_cert_sha256":"{}",)"
                  R"("expires_at_unix_ms":{},"desktop_name":"Desk One"}})",
                  protocol::to_string(host.address()), host.pin(), unix_ms_from_now(10min));
  watch_and_close(host, {"open", testing::ticket_link("signer", descriptor)},
                  "Tavren \u2014 Desk One");
}

// A host that drops the session is dialled again, and its picture comes back in the same
// window.
TEST_F(ViewerWindowBinaryTest, AHostThatDropsTheSessionIsReconnectedInTheSameWindow) {
  FakeMediaHost host(pattern_host());
  FakeBroker broker(FakeBroker::granting(testing::capture_grant_json(
      "session-1", protocol::to_string(host.address()), false, host.pin())));
  use_session_environment();
  start_window_manager();
  start_viewer({"connect", protocol::to_string(broker.address()), "acme", "-", "desk-1"},
               "^Tavren \u2014 desk-1$");
  ASSERT_TRUE(wait_until([&] { return geometry().second > kSessionHeight; }, kLimit));
  const auto [width, height] = geometry();
  const uint32_t strip = height - kSessionHeight;
  const auto shows_the_host = [&, width = width] {
    const std::vector<uint8_t> shot = screenshot();
    return bool(shows_the_pattern(shot, width, strip, kSessionHeight, 2));
  };
  ASSERT_TRUE(wait_until(shows_the_host, kLimit)) << log();

  host.peer().close_all(0, "dropped for a test");
  ASSERT_TRUE(host.peer().wait_for_handshakes(2, kLimit)) << log();
  EXPECT_TRUE(
      logged("session granted; opening media session=session-1 host=host-1 relay=false "
             "attempt=1"))
      << log();
  ASSERT_TRUE(
      wait_until([&] { return title() == "Tavren \u2014 desk-1" && shows_the_host(); }, kLimit))
      << title() << "\n"
      << log();
  press_alt_f4_on(window_);
  EXPECT_EQ(viewer_->wait_for(kLimit), 0) << log();
}

// With the 10-bit preference on and a GPU that shows 10-bit pictures, the viewer asks for
// them, and a host stream that turns from Main to Main 10 and back is decoded through both.
TEST_F(ViewerWindowBinaryTest, TenBitVideoIsAskedForAndAMain10StreamIsShown) {
  RecordedHostOptions recorded;
  recorded.monitors = {tavren::testing::recorded_fixture(0, "hevc_main_main10_main.pkts")};
  recorded.ten_bit = true;
  ASSERT_FALSE(recorded.monitors[0].packets.empty());
  FakeMediaHostOptions host_options;
  host_options.script = std::make_shared<RecordedHostScript>(recorded);
  FakeMediaHost host(host_options);
  FakeBroker broker(FakeBroker::granting(testing::capture_grant_json(
      "session-1", protocol::to_string(host.address()), false, host.pin())));
  use_session_environment();
  env_.set("TAVREN_CLIENT_10BIT", "true").set("TAVREN_SURFACE_10BIT", "true");
  start_viewer({"connect", protocol::to_string(broker.address()), "acme", "-", "desk-10"},
               "^Tavren \u2014 desk-10$");

  ASSERT_TRUE(host.record().wait_for(1));
  const auto sent = host.record().messages();
  const auto* join = std::get_if<protocol::Join>(&sent[0].message);
  ASSERT_NE(join, nullptr);
  EXPECT_TRUE(join->ten_bit);
  EXPECT_TRUE(logged("video: 10-bit (HEVC Main10) granted by the host")) << log();
  EXPECT_TRUE(
      logged("decoder: stream bit depth changed, renegotiating output from_ten_bit=false "
             "to_ten_bit=true"))
      << log();
  EXPECT_TRUE(
      logged("decoder: stream bit depth changed, renegotiating output from_ten_bit=true "
             "to_ten_bit=false"))
      << log();
  // A picture is drawn: the video rectangle is not one colour.
  std::vector<uint8_t> shot;
  EXPECT_TRUE(wait_until(
      [&] {
        shot = screenshot();
        return shot.size() > 6 &&
               std::any_of(shot.begin() + 3, shot.end(), [&](uint8_t v) { return v != shot[0]; });
      },
      kLimit));
  EXPECT_FALSE(contains(log(), " ERROR ")) << log();
  viewer_->stop(std::chrono::milliseconds(kLimit));
}

// A UDP port on loopback that was free a moment ago and is closed now.
uint16_t closed_udp_port() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  uint16_t port = 9;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

// Nothing listens where the broker should be: every attempt ends on the refusal, not on a
// timeout, and the window says so under its status, in the picture and in the title.
TEST_F(ViewerWindowBinaryTest, ABrokerPortThatRefusesSaysSoUnderTheStatus) {
  use_session_environment();
  start_window_manager();
  const std::string broker = fmt::format("127.0.0.1:{}", closed_udp_port());
  start_viewer({"connect", broker, "acme", "-", "desk-1"}, "^Tavren \u2014 desk-1");
  const std::string sentence = "broker connect/auth failed: " + broker +
                               " refused the connection: nothing listens on "
                               "that port";
  ASSERT_TRUE(logged("WARN vesk_client: media session failed: " + sentence)) << log();
  EXPECT_FALSE(contains(log(), "connection timed out")) << log();
  const std::regex shown("Tavren \u2014 desk-1 \u2014 [-|/\\\\] (re)?connecting\u2026.* \u2014 " +
                         std::regex_replace(sentence, std::regex("[.]"), "\\."));
  std::string seen;
  EXPECT_TRUE(wait_until([&] { return std::regex_match(seen = title(), shown); }, kLimit)) << seen;
  EXPECT_TRUE(contains(net_wm_name(), sentence)) << net_wm_name();
  // The picture: the status line and the sentence under it.
  const uint32_t strip = geometry().second - kSessionHeight;
  EXPECT_TRUE(wait_until([&] { return overlay_text_lines(strip) == 2; }, kLimit));
  keep_shot("refused");
  // Narrower than the sentence, wide enough for the status: the sentence goes on in a line
  // of its own rather than past the window's edge.
  ASSERT_TRUE(tool(
      {"xdotool", "windowsize", "--sync", window_, "1000", std::to_string(geometry().second)}));
  EXPECT_TRUE(wait_until([&] { return overlay_text_lines(strip) == 3; }, kLimit))
      << overlay_text_lines(strip);
  keep_shot("refused-narrow");
  EXPECT_FALSE(viewer_->wait_for(0ms).has_value()) << "the window stays";
  press_alt_f4_on(window_);
  EXPECT_EQ(viewer_->wait_for(kLimit), 0) << log();
}

#ifndef NDEBUG
// The window stays and says, in its title and its picture, why no session can start.
TEST_F(ViewerWindowBinaryTest, ARuntimeThatCannotBeBuiltLeavesTheWindowOpenAndSaysWhy) {
  use_session_environment();
  env_.set("TAVREN_CLIENT_TEST_NO_RUNTIME", "1");
  start_window_manager();
  start_viewer({"connect", "127.0.0.1:9", "acme", "-", "desk-1"}, "^Tavren \u2014 desk-1");
  const std::string sentence =
      "could not build the asynchronous runtime: the runtime was refused for a test";
  EXPECT_TRUE(logged(sentence)) << log();
  // The title says so, its spinner turning, at its first refresh a second in.
  const std::regex gave_up("Tavren \u2014 desk-1 \u2014 [-|/\\\\] gave up: " + sentence);
  std::string shown;
  EXPECT_TRUE(wait_until([&] { return std::regex_match(shown = title(), gave_up); }, kLimit))
      << shown;
  const uint32_t strip = geometry().second - kSessionHeight;
  EXPECT_TRUE(wait_until([&] { return overlay_text_lines(strip) == 1; }, kLimit));
  keep_shot("no-runtime");
  EXPECT_FALSE(viewer_->wait_for(0ms).has_value()) << "the window stays";
  press_alt_f4_on(window_);
  EXPECT_EQ(viewer_->wait_for(kLimit), 0) << log();
}

TEST_F(ViewerWindowBinaryTest, AMenuBarThatCannotBeAttachedLeavesAWorkingWindow) {
  env_.set("TAVREN_CLIENT_TEST_NO_MENU_BAR", "1");
  start_viewer();
  ASSERT_TRUE(logged("menu bar unavailable")) << log();
  EXPECT_EQ(geometry(), (std::pair{kDemoWidth, kDemoHeight})) << "no strip without a bar";
  std::vector<uint8_t> shot;
  EXPECT_TRUE(wait_until(
      [&] {
        shot = screenshot();
        return bool(shows_the_pattern(shot, kDemoWidth, 0, kDemoHeight));
      },
      kLimit))
      << shows_the_pattern(shot, kDemoWidth, 0, kDemoHeight).message();
  EXPECT_EQ(count_of(log(), " WARN "), 1u) << log();
  EXPECT_TRUE(contains(log(),
                       " WARN vesk_client: menu bar unavailable: the menu bar was refused "
                       "for a test\n"))
      << log();
  viewer_->stop(std::chrono::milliseconds(kLimit));
  EXPECT_EQ(viewer_->wait_for(0ms), 0) << log();
}
#endif

TEST(ViewerWindowDriverTest, ADriverWithoutOpenGlNamedOnPurposeCannotMakeTheWindow) {
  TempDir dir;
  ScopedEnv env;
  env.set("SDL_VIDEODRIVER", "dummy")
      .set("APPDATA", (dir / "roaming").string())
      .set("LOCALAPPDATA", (dir / "local").string())
      .set("TAVREN_CLIENT_LOG_DIR", "off")
      .set("NO_COLOR", "1");
  auto viewer = ChildProcess::start({TAVREN_CLIENT_BINARY}, dir / "out.log");
  ASSERT_THAT(viewer, IsOk());
  EXPECT_EQ(viewer->wait_for(kLimit), 101);
  EXPECT_TRUE(contains(read_whole_file(dir / "out.log"), "tavren-client panicked: panicked at "))
      << read_whole_file(dir / "out.log");
  EXPECT_TRUE(contains(read_whole_file(dir / "out.log"), "\nwindow creation: "));
}

}  // namespace
}  // namespace tavren::client
