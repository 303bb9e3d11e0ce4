// The desktops page of the real launcher under its own X server with openbox, signed in to
// the in-tree HTTPS portal through headless Chromium: the wait panel and its Cancel, the
// portal's desktops merged with a prepared client.json, wide and narrow, the filter, a
// connect that starts the viewer with the portal's ticket, a DCV link handed to xdg-open,
// and sign-out. The portal is trusted through the system bundle, in a mount namespace of
// the launcher's own.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include <fmt/format.h>

#include "client_settings/settings.hpp"
#include "desktop/window/tests/ticket_fixtures.hpp"
#include "peers/fake_portal.hpp"
#include "support/child_process.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/trusting_namespace.hpp"
#include "support/wait_until.hpp"
#include "support/x_test_server.hpp"

namespace tavren::desktop {
namespace {

using namespace std::chrono_literals;
using tavren::testing::ChildProcess;
using tavren::testing::FakePortal;
using tavren::testing::IsOk;
using tavren::testing::json_reply;
using tavren::testing::PortalScenario;
using tavren::testing::read_whole_file;
using tavren::testing::wait_until;

constexpr auto kLimit = 60s;

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

bool on_path(const char* program) {
  return std::system(fmt::format("command -v {} >/dev/null 2>&1", program).c_str()) == 0;
}

// Whether something accepts TCP connections on 127.0.0.1:port.
bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

std::uint64_t unix_ms_now() {
  return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count());
}

class DesktopsPageWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!on_path("chromium")) GTEST_SKIP() << "no chromium";
    if (!tavren::testing::can_trust_in_namespace()) GTEST_SKIP() << "no unshare or system bundle";
    auto x = tavren::testing::XTestServer::start("1280x900x24");
    ASSERT_THAT(x, IsOk());
    x_.emplace(std::move(x).value());
    env_.set("DISPLAY", x_->display())
        .unset("WAYLAND_DISPLAY")
        .unset("SDL_VIDEODRIVER")
        .unset("XDG_CURRENT_DESKTOP")
        .unset("DESKTOP_SESSION")
        .unset("TAVREN_DEV_CREDENTIAL")
        .set("LOCALAPPDATA", (dir_ / "local").string())
        .set("APPDATA", (dir_ / "roaming").string())
        .set("HOME", (dir_ / "home").string())
        .set("XDG_CONFIG_HOME", (dir_ / "config").string())
        .set("XDG_DATA_HOME", (dir_ / "data").string())
        .set("NO_COLOR", "1")
        .set("TAVREN_LOG", "info")
        .set("TAVREN_NO_REGISTER", "1")
        .set("STUB_VIEWER_RECORD", (dir_ / "viewer-args.txt").string())
        .set("STUB_VIEWER_GRANT", "host-1")
        .set("STUB_VIEWER_HOLD", (dir_ / "viewer-hold").string())
        .set("BROWSER", browser_wrapper().string())
        .set("PATH", (dir_ / "path").string() + ":" + std::getenv("PATH"));
    const char* asan = std::getenv("ASAN_OPTIONS");
    env_.set("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0");
    auto wm = ChildProcess::start({"openbox"}, dir_ / "openbox.log");
    ASSERT_THAT(wm, IsOk());
    wm_.emplace(std::move(wm).value());
    ASSERT_TRUE(wait_until(
        [&] {
          return contains(tool({"xprop", "-root"}), "_NET_SUPPORTING_WM_CHECK");
        },
        kLimit));
    std::filesystem::create_directories(dir_ / "bin");
    std::filesystem::copy_file(TAVREN_LAUNCHER, dir_ / "bin" / "tavren");
    std::filesystem::create_symlink(TAVREN_STUB_VIEWER, dir_ / "bin" / "tavren-client");
    write_xdg_open();
  }

  // Records every link; sends https links on to $BROWSER, as xdg-open's generic mode does.
  void write_xdg_open() {
    std::filesystem::create_directories(dir_ / "path");
    const auto stub = dir_.write("path/xdg-open", fmt::format("#!/bin/sh\n"
                                                              "echo \"$1\" >> '{}'\n"
                                                              "case \"$1\" in https://*)\n"
                                                              "  exec \"$BROWSER\" \"$1\";;\n"
                                                              "esac\n",
                                                              opened_.string()));
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
  }

  // Headless Chromium on a fresh profile; while `browser_hold_` exists it opens nothing.
  std::filesystem::path browser_wrapper() {
    const auto wrapper = dir_.write(
        "browser", fmt::format("#!/bin/sh\n"
                               "[ -e '{0}' ] && exit 0\n"
                               "profile=$(mktemp -d)\n"
                               "timeout 20 chromium --headless --no-sandbox --disable-gpu "
                               "--disable-quic --no-first-run --disable-background-networking "
                               "--disable-component-update --disable-sync "
                               "--ignore-certificate-errors --user-data-dir=\"$profile\" "
                               "--dump-dom \"$1\" >/dev/null 2>&1\n"
                               "rm -rf \"$profile\"\n",
                               browser_hold_.string()));
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    return wrapper;
  }

  void write_client_settings(const std::string& portal) {
    std::filesystem::create_directories(dir_ / "roaming" / "tavren");
    dir_.write("roaming/tavren/client.json", fmt::format(R"({{"connections":{{
      "c-1":{{"id":"c-1","name":"My design desk","broker":"","tenant":"","desktop":" host-1 ",
              "portal":"{0}","last_used_unix_ms":{1}}},
      "c-2":{{"id":"c-2","name":"Lab machine","broker":"127.0.0.1:9","tenant":"lab",
              "desktop":"lab-1","last_used_unix_ms":0}},
      "c-3":{{"id":"c-3","name":"Other tenant","broker":"","tenant":"globex",
              "desktop":"host-9","portal":"{0}","last_used_unix_ms":0}}}}}})",
                                                         portal, unix_ms_now() - 7'200'000));
  }

  std::string tool(const std::vector<std::string>& argv) {
    const auto out = dir_ / ("tool-" + std::to_string(tools_++) + ".txt");
    auto child = ChildProcess::start(argv, out);
    if (!child.ok() || !child->wait_for(kLimit)) return {};
    return read_whole_file(out);
  }

  // The launcher in a mount namespace whose system bundle also trusts the portal's CA.
  Result<ChildProcess> start_launcher(const FakePortal& portal) {
    return ChildProcess::start(tavren::testing::trusting_in_namespace(
                                   dir_, portal.ca_pem(), {(dir_ / "bin" / "tavren").string()}),
                               log_);
  }

  std::string window_id() {
    std::string id;
    wait_until(
        [&] {
          id = tool({"xdotool", "search", "--onlyvisible", "--name", "^Tavren$"});
          return !id.empty();
        },
        kLimit, 20ms);
    return id.substr(0, id.find('\n'));
  }

  bool logged(std::string_view part) {
    return wait_until([&] { return contains(read_whole_file(log_), part); }, kLimit, 5ms);
  }

  void keys(std::initializer_list<const char*> names) {
    std::vector<std::string> argv{"xdotool", "key", "--delay", "30"};
    argv.insert(argv.end(), names.begin(), names.end());
    tool(argv);
  }

  // A picture of the window once two shots 200 ms apart are alike, kept in the test's
  // temporary folder for a person to look at.
  std::filesystem::path picture(const std::string& window, const std::string& name) {
    const auto keep = std::filesystem::path(::testing::TempDir()) / ("desktops-" + name + ".png");
    auto last = shot(window, name);
    wait_until(
        [&] {
          const auto next = shot(window, name);
          const std::string differing = tool({"sh", "-c",
                                              fmt::format("compare -metric AE '{}' '{}' null: 2>&1",
                                                          last.string(), next.string())});
          last = next;
          // A window not drawn yet is black.
          const std::string mean =
              tool({"convert", next.string(), "-format", "%[fx:mean]", "info:"});
          return differing == "0" && std::atof(mean.c_str()) > 0.3;
        },
        10s, 200ms);
    std::filesystem::copy_file(last, keep, std::filesystem::copy_options::overwrite_existing);
    return keep;
  }
  std::filesystem::path shot(const std::string& window, const std::string& name) {
    const auto path = dir_ / (name + "-" + std::to_string(tools_) + ".png");
    const std::string said = tool({"import", "-window", window, path.string()});
    if (!std::filesystem::exists(path)) ADD_FAILURE() << "import: " << said;
    return path;
  }

  tavren::testing::TempDir dir_;
  tavren::testing::ScopedEnv env_;
  std::optional<tavren::testing::XTestServer> x_;
  std::optional<ChildProcess> wm_;
  std::filesystem::path log_ = dir_ / "launcher.log";
  std::filesystem::path opened_ = dir_ / "opened.txt";
  std::filesystem::path browser_hold_ = dir_ / "browser-hold";
  int tools_ = 0;
};

TEST_F(DesktopsPageWindowTest, SignInListConnectAndSignOut) {
  const std::string ticket = tavren::testing::ticket_link(tavren::testing::envelope_json(
      tavren::testing::descriptor_json("host-1", "Design desk", unix_ms_now() + 600'000)));
  const PortalScenario scenario =
      PortalScenario()
          .on("GET", "/portal/hosts", json_reply(R"({"hosts":[
                {"host":"host-1","display_name":"Design desk","backend":"vesk","online":true},
                {"host":"host-2","display_name":"Render box","backend":"dcv","online":true}]})"))
          .on("POST", "/portal/connect/host-1",
              json_reply(fmt::format(R"({{"vesk_uri":"{}"}})", ticket)))
          .on("POST", "/portal/connect/host-2",
              json_reply(R"({"dcv_uri":"dcv://render.example:8443/session-2"})"));
  FakePortal portal(scenario);
  // The signed-in portal's root, which the launcher adds to the trust list by itself.
  portal.reset(PortalScenario(scenario).on(
      "GET", "/ca.pem",
      tavren::testing::text_reply(portal.ca_pem(), 200, "application/x-pem-file")));
  auto desk = std::make_shared<tavren::testing::FakeSignInDesk>();
  portal.serve_sign_in(desk);
  write_client_settings(portal.address());

  dir_.write("browser-hold", "");
  auto launcher = start_launcher(portal);
  ASSERT_THAT(launcher, IsOk());
  const std::string window = window_id();
  ASSERT_FALSE(window.empty()) << read_whole_file(log_);
  ASSERT_TRUE(logged("desktop view ready")) << read_whole_file(log_);
  tool({"xdotool", "windowactivate", "--sync", window});
  picture(window, "start");

  // "Connect to a server..." is the page's first stop; the dialog's field takes a click.
  keys({"Tab", "space"});
  const auto dialog = picture(window, "connect-dialog");
  RecordProperty("connect_dialog", dialog.string());
  tool({"xdotool", "mousemove", "--window", window, "550", "360", "click", "1"});
  tool({"xdotool", "type", "--delay", "5", portal.address()});
  keys({"Return"});
  ASSERT_TRUE(logged("sign-in: opening the browser")) << read_whole_file(log_);

  // The wait panel, with the code the portal's page would show; then Cancel.
  ASSERT_TRUE(
      wait_until([&] { return contains(read_whole_file(opened_), "code_challenge="); }, kLimit));
  std::smatch found;
  const std::string link = read_whole_file(opened_);
  ASSERT_TRUE(std::regex_search(link, found, std::regex("code_challenge=([A-Za-z0-9_-]+)")));
  const std::string code = tavren::testing::portal_confirmation_code(found[1]);
  std::smatch port;
  ASSERT_TRUE(std::regex_search(link, port, std::regex("[?&]port=([0-9]+)"))) << link;
  const int callback_port = std::stoi(port[1]);
  ASSERT_TRUE(accepts(callback_port));
  const auto wait_picture = picture(window, "sign-in-wait");
  RecordProperty("sign_in_wait", wait_picture.string());
  RecordProperty("confirmation_code", code);
  keys({"Tab", "space"});  // the panel's Cancel is the first stop
  const auto pressed = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_until([&] { return !accepts(callback_port); }, 5s, 5ms))
      << picture(window, "after-cancel");
  // xdotool's own start is part of this.
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, 400ms);

  // Signed in for real through Chromium from the panel's "Sign in".
  std::filesystem::remove(browser_hold_);
  keys({"Tab", "space"});
  ASSERT_TRUE(logged("sign-in: signed in")) << read_whole_file(log_);
  ASSERT_TRUE(portal.wait_for_requests(
      [](const auto& requests) {
        return std::any_of(requests.begin(), requests.end(),
                           [](const auto& r) { return r.path() == "/portal/hosts"; });
      },
      kLimit));
  const auto wide = picture(window, "signed-in-wide");
  RecordProperty("signed_in_wide", wide.string());
  tool({"xdotool", "windowsize", "--sync", window, "720", "720"});
  const auto narrow = picture(window, "signed-in-narrow");
  RecordProperty("signed_in_narrow", narrow.string());
  tool({"xdotool", "windowsize", "--sync", window, "1100", "720"});

  // The filter keeps the DCV desktop only.
  // The field takes the keyboard on the frame after "/".
  keys({"slash"});
  picture(window, "filter-focused");
  keys({"r", "e", "n", "d"});
  const auto filtered = picture(window, "filtered");
  RecordProperty("filtered", filtered.string());
  keys({"BackSpace", "BackSpace", "BackSpace", "BackSpace"});

  // From the filter: New connection, its arrow, then the row of host-1 (My design desk
  // folded in): Enter connects it through the portal and the viewer opens the ticket.
  keys({"Tab", "Tab", "Tab", "Return"});
  ASSERT_TRUE(wait_until(
      [&] { return contains(read_whole_file(dir_ / "viewer-args.txt"), "open\n"); }, kLimit))
      << read_whole_file(log_) << picture(window, "connect-failed");
  ASSERT_TRUE(logged("a saved entry learned which machine it reaches")) << read_whole_file(log_);
  const auto connected = picture(window, "connected");
  RecordProperty("connected", connected.string());

  // Three stops on (Show, Edit): the DCV desktop's row; its link goes to xdg-open.
  keys({"Tab", "Tab", "Tab", "Return"});
  ASSERT_TRUE(wait_until(
      [&] { return contains(read_whole_file(opened_), "dcv://render.example:8443/session-2"); },
      kLimit))
      << read_whole_file(log_);

  // "Sign out" at the panel's right end: the portal hears of it.
  tool({"xdotool", "mousemove", "--window", window, "994", "112", "click", "1"});
  ASSERT_TRUE(portal.wait_for_requests(
      [](const auto& requests) {
        return std::any_of(requests.begin(), requests.end(),
                           [](const auto& r) { return r.path() == "/portal/app/sign-out"; });
      },
      10s))
      << picture(window, "sign-out-failed");

  const auto signed_out = picture(window, "signed-out");
  RecordProperty("signed_out", signed_out.string());
  std::filesystem::remove(dir_ / "viewer-hold");
  launcher->stop(5s);
  // The development credential was never set, and the ticket went through a private file.
  EXPECT_FALSE(contains(read_whole_file(log_), ticket));
}

}  // namespace
}  // namespace tavren::desktop
