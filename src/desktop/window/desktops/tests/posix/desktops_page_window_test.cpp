// The desktops page of the real launcher under an X server with openbox that the suite
// shares, signed in to the in-tree HTTPS portals through headless Chromium: the wait panel
// and its Cancel, the portal's desktops merged with a prepared client.json, wide and narrow,
// the filter, a connect that starts the real viewer with the portal's ticket, a DCV link
// handed to xdg-open, sign-out, and the notices of connects that fail, each under its row.
// The portals are trusted through the system bundle, in a mount namespace of the launcher's
// own.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "client/tests/test_tickets.hpp"
#include "client_settings/settings_file.hpp"
#include "desktop/window/style/native/palette.hpp"
#include "desktop/window/tests/ticket_fixtures.hpp"
#include "peers/fake_media_host.hpp"
#include "peers/fake_portal.hpp"
#include "peers/pattern_host_script.hpp"
#include "protocol/net_address.hpp"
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

bool can_run() {
  return on_path("chromium") && tavren::testing::can_trust_in_namespace();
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

bool requested(const FakePortal& portal, std::string_view method, std::string_view path) {
  return portal.wait_for_requests(
      [&](const auto& requests) {
        return std::any_of(requests.begin(), requests.end(),
                           [&](const auto& r) { return r.method == method && r.path() == path; });
      },
      kLimit);
}

// A picture of the window as RGB bytes.
struct Picture {
  int width = 0;
  int height = 0;
  std::string rgb;

  bool is(int x, int y, style::Colour colour) const {
    const auto at = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    return std::uint8_t(rgb[at]) == colour.r && std::uint8_t(rgb[at + 1]) == colour.g &&
           std::uint8_t(rgb[at + 2]) == colour.b;
  }

  // The cards from top to bottom as their first and last rows: white down the left margin
  // every card has at x = 40, on the page's ground below the top bar.
  std::vector<std::pair<int, int>> cards() const {
    constexpr style::Colour kWhite{255, 255, 255};
    constexpr style::Colour kGround{241, 243, 246};
    std::vector<std::pair<int, int>> found;
    int y = 0;
    while (y < height && !is(40, y, kGround))
      ++y;
    while (y < height) {
      if (!is(40, y, kWhite)) {
        ++y;
        continue;
      }
      const int top = y;
      while (y < height && is(40, y, kWhite))
        ++y;
      found.emplace_back(top, y - 1);
    }
    return found;
  }

  // How many pixels of the card have this colour: the account panel's (the first) or the
  // lowest row's.
  int in_card(bool panel, style::Colour colour) const {
    const auto found = cards();
    if (found.empty()) return 0;
    const auto [top, bottom] = panel ? found.front() : found.back();
    int count = 0;
    for (int y = top; y <= bottom; ++y) {
      for (int x = 0; x < width; ++x)
        count += is(x, y, colour) ? 1 : 0;
    }
    return count;
  }
};

// Parses ImageMagick's binary PPM: "P6", width, height, 255, one white space, the bytes.
std::optional<Picture> read_ppm(const std::string& bytes) {
  std::istringstream in(bytes);
  std::string magic;
  int most = 0;
  Picture picture;
  if (!(in >> magic >> picture.width >> picture.height >> most) || magic != "P6" || most != 255) {
    return std::nullopt;
  }
  const auto start = std::size_t(in.tellg()) + 1;
  const auto size = std::size_t(picture.width) * std::size_t(picture.height) * 3;
  if (bytes.size() < start + size) return std::nullopt;
  picture.rgb = bytes.substr(start, size);
  return picture;
}

// A notice box's fill, as the widgets draw it.
constexpr style::Colour kProblemFill = style::kNoticeWarnFill;
constexpr style::Colour kConfirmationFill = style::kNoticeOkFill;
// Enough of a notice box's fill that no anti-aliased edge passes for one.
constexpr int kNoticePixels = 2000;

class DesktopsPageWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!can_run()) return;
    auto x = tavren::testing::XTestServer::start("1280x900x24");
    ASSERT_THAT(x, IsOk());
    x_ = new tavren::testing::XTestServer(std::move(x).value());
    shared_ = new tavren::testing::TempDir();
    tavren::testing::ScopedEnv display;
    display.set("DISPLAY", x_->display());
    auto wm = tavren::testing::start_window_manager(*shared_ / "openbox.log");
    ASSERT_THAT(wm, IsOk());
    wm_ = new ChildProcess(std::move(wm).value());
    portal_ = new FakePortal();
  }

  static void TearDownTestSuite() {
    delete portal_;
    delete wm_;
    delete x_;
    delete shared_;
    portal_ = nullptr;
    wm_ = nullptr;
    x_ = nullptr;
    shared_ = nullptr;
  }

  void SetUp() override {
    if (!can_run()) GTEST_SKIP() << "no chromium, unshare or system bundle";
    ASSERT_NE(x_, nullptr);
    ASSERT_NE(wm_, nullptr);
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
    std::filesystem::create_directories(dir_ / "bin");
    std::filesystem::copy_file(TAVREN_LAUNCHER, dir_ / "bin" / "tavren");
    use_viewer(TAVREN_STUB_VIEWER);
    write_xdg_open();
    portal_->serve_sign_in(std::make_shared<tavren::testing::FakeSignInDesk>());
  }

  void TearDown() override {
    if (launcher_) launcher_->stop(5s);
    end_viewers_left();
  }

  FakePortal& portal() { return *portal_; }

  // The launcher looks for its viewer beside itself.
  void use_viewer(const std::filesystem::path& viewer) {
    const auto link = dir_ / "bin" / "tavren-client";
    std::filesystem::remove(link);
    std::filesystem::create_symlink(viewer, link);
  }

  // A real viewer the launcher started and a failing test left open: the launcher leaves its
  // viewers running when it closes.
  void end_viewers_left() {
    const std::string log = read_whole_file(log_);
    const std::regex launched("session launched pid=([0-9]+)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), launched);
         it != std::sregex_iterator(); ++it) {
      const pid_t pid = std::stoi((*it)[1]);
      std::error_code unknown;
      const auto exe = std::filesystem::read_symlink(fmt::format("/proc/{}/exe", pid), unknown);
      if (!unknown && exe == std::filesystem::path(TAVREN_CLIENT_BINARY)) ::kill(pid, SIGKILL);
    }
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

  // client.json with these connections, each a JSON member.
  void write_client_settings(const std::vector<std::string>& connections) {
    std::string members;
    for (const std::string& connection : connections)
      members += (members.empty() ? "" : ",") + connection;
    dir_.write("roaming/tavren/client.json", fmt::format(R"({{"connections":{{{}}}}})", members));
  }

  static std::string connection(std::string_view id, std::string_view name, std::string_view portal,
                                std::string_view tenant, std::string_view desktop,
                                std::uint64_t last_used = 0) {
    return fmt::format(R"("{0}":{{"id":"{0}","name":"{1}","broker":"","tenant":"{3}",)"
                       R"("desktop":"{4}","portal":"{2}","last_used_unix_ms":{5}}})",
                       id, name, portal, tenant, desktop, last_used);
  }

  std::string tool(const std::vector<std::string>& argv) {
    const auto out = dir_ / ("tool-" + std::to_string(tools_++) + ".txt");
    auto child = ChildProcess::start(argv, out);
    if (!child.ok() || !child->wait_for(kLimit)) return {};
    return read_whole_file(out);
  }

  // The launcher in a mount namespace whose system bundle also trusts the portals' CAs, with
  // its window in front.
  void start_launcher(const std::vector<const FakePortal*>& portals) {
    std::string ca_pems;
    for (const FakePortal* trusted : portals)
      ca_pems += trusted->ca_pem();
    auto started = ChildProcess::start(
        tavren::testing::trusting_in_namespace(dir_, ca_pems, {(dir_ / "bin" / "tavren").string()}),
        log_);
    ASSERT_THAT(started, IsOk());
    launcher_.emplace(std::move(started).value());
    window_ = shown_window("^Tavren$");
    ASSERT_FALSE(window_.empty()) << read_whole_file(log_);
    ASSERT_TRUE(logged("desktop view ready")) << read_whole_file(log_);
    activate();
  }

  void activate() { tool({"xdotool", "windowactivate", "--sync", window_}); }

  // The first window shown whose name matches; empty after the limit. (An X error about a
  // window that went meanwhile may come first: only a number counts.)
  std::string shown_window(const std::string& name) {
    std::string id;
    wait_until(
        [&] {
          std::istringstream lines(tool({"xdotool", "search", "--onlyvisible", "--name", name}));
          for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
              id = line;
              return true;
            }
          }
          return false;
        },
        kLimit, 20ms);
    return id;
  }

  bool logged(std::string_view part) {
    return wait_until([&] { return contains(read_whole_file(log_), part); }, kLimit, 5ms);
  }

  void keys(std::initializer_list<const char*> names) {
    std::vector<std::string> argv{"xdotool", "key", "--delay", "30"};
    argv.insert(argv.end(), names.begin(), names.end());
    tool(argv);
  }

  // Narrows the list to the rows that match `text`: "/" gives the filter the keyboard, and
  // what it held is selected and typed over. The window takes the keys in order, so a key
  // sent next reaches the rows left; a picture may still show the rows before.
  void filter_to(const std::string& text) {
    keys({"slash", "ctrl+a"});
    if (text.empty()) {
      keys({"BackSpace"});
    } else {
      tool({"xdotool", "type", "--delay", "5", text});
    }
  }

  // Enter on the first row under the filter: New connection, its arrow, then the row.
  void connect_first_row() { keys({"Tab", "Tab", "Tab", "Return"}); }

  // Waits until the lowest card, the one row left under the filter, shows a notice box of
  // this fill. (Each row here shows a fill the row filtered to before it did not.)
  bool notice_in_lowest_card(style::Colour fill) { return notice_in(false, fill); }
  // The same in the account panel's card.
  bool notice_in_panel(style::Colour fill) { return notice_in(true, fill); }
  bool notice_in(bool panel, style::Colour fill) {
    return wait_until(
        [&] {
          const auto seen = snapshot();
          return seen && seen->in_card(panel, fill) > kNoticePixels;
        },
        20s, 50ms);
  }

  // The window's picture once two shots in a row are alike.
  std::optional<Picture> settled() {
    std::optional<Picture> last = snapshot();
    std::optional<Picture> next;
    wait_until(
        [&] {
          next = snapshot();
          const bool same = last && next && last->rgb == next->rgb;
          last = next;
          return same;
        },
        30s, 20ms);
    return last;
  }

  std::optional<Picture> snapshot() {
    const auto path = dir_ / "snapshot.ppm";
    tool({"import", "-window", window_, "-depth", "8", "ppm:" + path.string()});
    return read_ppm(read_whole_file(path));
  }

  // A picture of the window once two shots 200 ms apart are alike, kept in the test's
  // temporary folder for a person to look at.
  std::filesystem::path picture(const std::string& name) {
    const auto keep = std::filesystem::path(::testing::TempDir()) / ("desktops-" + name + ".png");
    auto last = shot(name);
    wait_until(
        [&] {
          const auto next = shot(name);
          const std::string differing = tool({"sh", "-c",
                                              fmt::format("compare -metric AE '{}' '{}' null: 2>&1",
                                                          last.string(), next.string())});
          last = next;
          // A window not drawn yet is black.
          const std::string mean =
              tool({"convert", next.string(), "-format", "%[fx:mean]", "info:"});
          return differing == "0" && std::atof(mean.c_str()) > 0.3;
        },
        30s, 200ms);
    std::filesystem::copy_file(last, keep, std::filesystem::copy_options::overwrite_existing);
    RecordProperty(name, keep.string());
    return keep;
  }
  std::filesystem::path shot(const std::string& name) {
    const auto path = dir_ / (name + "-" + std::to_string(tools_) + ".png");
    const std::string said = tool({"import", "-window", window_, path.string()});
    if (!std::filesystem::exists(path)) ADD_FAILURE() << "import: " << said;
    return path;
  }

  static tavren::testing::XTestServer* x_;
  static tavren::testing::TempDir* shared_;
  static ChildProcess* wm_;
  static FakePortal* portal_;

  tavren::testing::TempDir dir_;
  tavren::testing::ScopedEnv env_;
  std::optional<ChildProcess> launcher_;
  std::string window_;
  std::filesystem::path log_ = dir_ / "launcher.log";
  std::filesystem::path opened_ = dir_ / "opened.txt";
  std::filesystem::path browser_hold_ = dir_ / "browser-hold";
  int tools_ = 0;
};

tavren::testing::XTestServer* DesktopsPageWindowTest::x_ = nullptr;
tavren::testing::TempDir* DesktopsPageWindowTest::shared_ = nullptr;
ChildProcess* DesktopsPageWindowTest::wm_ = nullptr;
FakePortal* DesktopsPageWindowTest::portal_ = nullptr;

// The whole road of a day's use, ending in the real viewer at the fake host and a DCV link.
TEST_F(DesktopsPageWindowTest, SignInListConnectAndSignOut) {
  use_viewer(TAVREN_CLIENT_BINARY);
  tavren::testing::PatternHostOptions pattern;
  pattern.monitors = {{0, 320, 180}};
  pattern.period = 250ms;
  tavren::testing::FakeMediaHostOptions host_options;
  host_options.script = std::make_shared<tavren::testing::PatternHostScript>(pattern);
  tavren::testing::FakeMediaHost host(host_options);
  // The viewer checks the ticket against the test deployment's root.
  dir_.write("roaming/tavren/trusted-roots.pem", client::testing::trust_list_with("root"));
  const std::string ticket = client::testing::ticket_link(
      "signer",
      fmt::format(
          R"({{"session":"s-1","host":"host-1","desktop":"Design desk","media_token":"m-1",)"
          R"("relay_endpoint":"{}","via_relay":false,"host_cert_sha256":"{}",)"
          R"("expires_at_unix_ms":{},"desktop_name":"Design desk"}})",
          protocol::to_string(host.address()), host.pin(), unix_ms_now() + 600'000));
  portal().reset(
      PortalScenario()
          .on("GET", "/portal/hosts", json_reply(R"({"hosts":[
                {"host":"host-1","display_name":"Design desk","backend":"vesk","online":true},
                {"host":"host-2","display_name":"Render box","backend":"dcv","online":true}]})"))
          .on("POST", "/portal/connect/host-1",
              json_reply(fmt::format(R"({{"vesk_uri":"{}"}})", ticket)))
          .on("POST", "/portal/connect/host-2",
              json_reply(R"({"dcv_uri":"dcv://render.example:8443/session-2"})"))
          .on("POST", "/portal/app/sign-out", json_reply("{}"))
          // The signed-in portal's root, which the launcher adds to the trust list by itself.
          .on("GET", "/ca.pem",
              tavren::testing::text_reply(portal().ca_pem(), 200, "application/x-pem-file")));
  const std::string address = portal().address();
  write_client_settings({
      connection("c-1", "My design desk", address, "", " host-1 ", unix_ms_now() - 7'200'000),
      R"("c-2":{"id":"c-2","name":"Lab machine","broker":"127.0.0.1:9","tenant":"lab",
                "desktop":"lab-1","last_used_unix_ms":0})",
      connection("c-3", "Other tenant", address, "globex", "host-9"),
  });

  dir_.write("browser-hold", "");
  start_launcher({&portal()});
  picture("start");

  // "Connect to a server..." is the page's first stop; the dialog's field takes a click.
  keys({"Tab", "space"});
  picture("connect-dialog");
  tool({"xdotool", "mousemove", "--window", window_, "550", "360", "click", "1"});
  tool({"xdotool", "type", "--delay", "5", address});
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
  picture("sign-in-wait");
  RecordProperty("confirmation_code", code);
  keys({"Tab", "space"});  // the panel's Cancel is the first stop
  const auto pressed = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_until([&] { return !accepts(callback_port); }, 30s, 5ms))
      << picture("after-cancel");
  // Unseen, the cancel would leave the listener open for the browser's five minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, 30s);

  // Signed in for real through Chromium from the panel's "Sign in".
  std::filesystem::remove(browser_hold_);
  keys({"Tab", "space"});
  ASSERT_TRUE(logged("sign-in: signed in")) << read_whole_file(log_);
  ASSERT_TRUE(requested(portal(), "GET", "/portal/hosts"));
  // Added without asking, so said at INFO with its fingerprint (and shown in the panel).
  EXPECT_TRUE(
      logged(fmt::format("INFO tavren::trust: trust: added the signed-in portal's root to "
                         "Tavren's trust list portal={} subject=CN=portal-ca sha256=",
                         address)))
      << read_whole_file(log_);
  picture("signed-in-wide");
  tool({"xdotool", "windowsize", "--sync", window_, "720", "720"});
  picture("signed-in-narrow");
  tool({"xdotool", "windowsize", "--sync", window_, "1100", "720"});

  // The filter keeps the DCV desktop only.
  // The field takes the keyboard on the frame after "/".
  keys({"slash"});
  picture("filter-focused");
  keys({"r", "e", "n", "d"});
  picture("filtered");
  keys({"BackSpace", "BackSpace", "BackSpace", "BackSpace"});

  // From the filter: New connection, its arrow, the row of host-1 (My design desk folded in)
  // and its Connect; Shift+Tab back to the row, whose Enter connects it through the portal.
  // (Enter on a button does nothing.) The real viewer opens the ticket and reaches the host.
  keys({"Tab", "Tab", "Tab", "Tab", "shift+Tab", "Return"});
  ASSERT_TRUE(logged("session launched")) << read_whole_file(log_) << picture("connect-failed");
  const std::string viewer = shown_window("^Tavren \u2014 Design desk$");
  ASSERT_FALSE(viewer.empty()) << read_whole_file(log_);
  EXPECT_TRUE(host.record().wait_for(1, kLimit)) << "the viewer never reached the host";
  std::smatch viewer_log;
  const std::string launched = read_whole_file(log_);
  ASSERT_TRUE(std::regex_search(launched, viewer_log,
                                std::regex("session launched pid=[0-9]+ "
                                           "log=([^ ]+) ")));
  EXPECT_TRUE(wait_until(
      [&] {
        return contains(read_whole_file(viewer_log[1].str()),
                        "session granted; opening media session=s-1 host=host-1");
      },
      kLimit))
      << read_whole_file(viewer_log[1].str());
  // The row's entry learns the machine the viewer reached, and the row shows it running.
  ASSERT_TRUE(logged("a saved entry learned which machine it reaches connection=c-1 host=host-1"))
      << read_whole_file(log_);
  EXPECT_EQ(client_settings::load_client_settings().connections.at("c-1").host_id, "host-1");
  activate();
  picture("connected");

  // Three stops on (Show, Edit): the DCV desktop's row; its link goes to xdg-open.
  keys({"Tab", "Tab", "Tab", "Return"});
  ASSERT_TRUE(wait_until(
      [&] { return contains(read_whole_file(opened_), "dcv://render.example:8443/session-2"); },
      kLimit))
      << read_whole_file(log_);

  // "Sign out" at the panel's right end: the portal hears of it.
  tool({"xdotool", "mousemove", "--window", window_, "994", "112", "click", "1"});
  ASSERT_TRUE(requested(portal(), "POST", "/portal/app/sign-out")) << picture("sign-out-failed");
  picture("signed-out");

  // The viewer closed as a person closes it.
  tool({"xdotool", "windowactivate", "--sync", viewer, "key", "--clearmodifiers", "alt+F4"});
  EXPECT_TRUE(wait_until(
      [&] {
        return tool({"xdotool", "search", "--name", "Design desk"}).empty();
      },
      kLimit));
  launcher_->stop(5s);
  // The ticket went through a private file, never the log.
  EXPECT_FALSE(contains(read_whole_file(log_), ticket));
}

// Connects that cannot go ahead, each with its notice in the card of its own row: a tenant
// the signed-in one is not, a portal that no longer takes the sign-in, and a portal gone.
// Connecting an entry of a second portal signs out of the first and in there.
TEST_F(DesktopsPageWindowTest, EachFailedConnectSaysWhyUnderItsRow) {
  portal().reset(
      PortalScenario()
          .on("GET", "/portal/hosts", json_reply(R"({"hosts":[
                {"host":"host-x","display_name":"Lonely desk","backend":"vesk","online":true}]})"))
          .on("POST", "/portal/connect/host-x", json_reply(R"({"error":"busy"})", 503))
          .on("POST", "/portal/app/sign-out", json_reply("{}"))
          .on("GET", "/ca.pem",
              tavren::testing::text_reply(portal().ca_pem(), 200, "application/x-pem-file")));
  // The second portal has no root to fetch.
  auto second = std::make_unique<FakePortal>(
      PortalScenario()
          .on("GET", "/portal/hosts", json_reply(R"({"hosts":[]})"))
          .on("POST", "/portal/connect/host-b", json_reply(R"({"error":"expired"})", 401))
          .on("POST", "/portal/connect/host-c",
              json_reply(R"({"dcv_uri":"dcv://render.example:8443/session-c"})")));
  second->serve_sign_in(std::make_shared<tavren::testing::FakeSignInDesk>());
  const std::string first_address = portal().address();
  const std::string second_address = second->address();
  write_client_settings({
      connection("c-1", "My design desk", first_address, "", "host-1"),
      connection("c-3", "Other tenant", first_address, "globex", "host-9"),
      connection("c-5", "Ended on B", second_address, "", "host-b"),
      connection("c-6", "Opens on B", second_address, "", "host-c"),
      connection("c-7", "Gone with B", second_address, "", "host-d"),
  });
  start_launcher({&portal(), second.get()});
  // Drawn, and so taking keys.
  ASSERT_TRUE(wait_until(
      [&] {
        const auto seen = snapshot();
        return seen && !seen->cards().empty();
      },
      kLimit, 20ms));

  // Signed out, the entry signs in first; then its tenant is not the signed-in one.
  filter_to("Other tenant");
  connect_first_row();
  ASSERT_TRUE(logged(fmt::format("sign-in: signed in portal={}", first_address)))
      << read_whole_file(log_);
  EXPECT_TRUE(notice_in_lowest_card(kProblemFill)) << picture("tenant-failed");
  // A row with nothing to say has no notice.
  filter_to("My design desk");
  const auto quiet = settled();
  ASSERT_TRUE(quiet.has_value());
  EXPECT_EQ(quiet->in_card(false, kProblemFill), 0);
  // A portal desktop no entry stands for: its failure is the account's notice, in the panel.
  filter_to("Lonely desk");
  connect_first_row();
  ASSERT_TRUE(requested(portal(), "POST", "/portal/connect/host-x"));
  EXPECT_TRUE(notice_in_panel(kProblemFill)) << picture("portal-failed");
  const auto lonely = settled();
  ASSERT_TRUE(lonely.has_value());
  EXPECT_EQ(lonely->in_card(false, kProblemFill), 0);

  // An entry of the second portal: out of the first, signed in there, and its connect told
  // that the sign-in is no longer taken.
  filter_to("Ended on B");
  connect_first_row();
  ASSERT_TRUE(requested(portal(), "POST", "/portal/app/sign-out")) << read_whole_file(log_);
  ASSERT_TRUE(logged(fmt::format("sign-in: signed in portal={}", second_address)))
      << read_whole_file(log_);
  ASSERT_TRUE(requested(*second, "POST", "/portal/connect/host-b"));
  EXPECT_TRUE(notice_in_lowest_card(kProblemFill)) << picture("expired-failed");

  // Signed in there again from another entry, which opens once signed in.
  filter_to("Opens on B");
  connect_first_row();
  ASSERT_TRUE(wait_until(
      [&] { return contains(read_whole_file(opened_), "dcv://render.example:8443/session-c"); },
      kLimit))
      << read_whole_file(log_);
  EXPECT_TRUE(notice_in_lowest_card(kConfirmationFill)) << picture("opened-failed");

  // The portal goes away while signed in to it.
  second.reset();
  filter_to("Gone with B");
  connect_first_row();
  EXPECT_TRUE(notice_in_lowest_card(kProblemFill)) << picture("unreachable-failed");

  // Every row with its notice; the second portal's root could not be added.
  filter_to("");
  tool({"xdotool", "windowsize", "--sync", window_, "1100", "880"});
  picture("notices");

  // Shift+Tab from the filter is the root notice's "Open Deployments", which takes the
  // portal's address to the Deployments tab.
  keys({"slash", "shift+Tab", "space"});
  picture("open-deployments");
}

}  // namespace
}  // namespace tavren::desktop
