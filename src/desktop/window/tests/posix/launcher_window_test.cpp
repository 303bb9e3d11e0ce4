// The real launcher under its own X server with openbox, driven with xdotool and looked at
// with ImageMagick: its pictures, tickets typed into its dialog, handed over and refused,
// and what an idle window costs.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include "client/tests/test_tickets.hpp"
#include "desktop/tests/launcher_environment.hpp"
#include "desktop/window/tests/ticket_fixtures.hpp"
#include "peers/fake_media_host.hpp"
#include "peers/pattern_host_script.hpp"
#include "protocol/net_address.hpp"
#include "support/child_process.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "support/x_test_server.hpp"

namespace tavren::desktop {
namespace {

using namespace std::chrono_literals;
using tavren::testing::ChildProcess;
using tavren::testing::IsOk;
using tavren::testing::read_whole_file;
using tavren::testing::ScopedEnv;
using tavren::testing::TempDir;
using tavren::testing::wait_until;
using tavren::testing::XTestServer;

constexpr auto kLimit = 60s;

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

std::uint64_t unix_ms_from_now(std::chrono::milliseconds ahead) {
  return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch() + ahead)
                           .count());
}

class LauncherWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto x = XTestServer::start("1280x900x24");
    ASSERT_THAT(x, IsOk());
    x_.emplace(std::move(x).value());
    isolate_launcher(env_, dir_);
    env_.set("DISPLAY", x_->display())
        .unset("WAYLAND_DISPLAY")
        .unset("SDL_VIDEODRIVER")
        .set("STUB_VIEWER_RECORD", record_.string())
        // openbox reads its configuration from the system's folders.
        .unset("XDG_CONFIG_DIRS")
        .unset("XDG_DATA_DIRS");
    auto wm = tavren::testing::start_window_manager(dir_ / "openbox.log");
    ASSERT_THAT(wm, IsOk());
    wm_.emplace(std::move(wm).value());
    // The launcher looks for its viewer beside itself: a copy of it with the stub there.
    std::filesystem::create_directories(dir_ / "bin");
    std::filesystem::copy_file(TAVREN_LAUNCHER, launcher_);
    use_viewer(TAVREN_STUB_VIEWER);
  }

  void use_viewer(const std::filesystem::path& viewer) {
    const auto link = dir_ / "bin" / "tavren-client";
    std::filesystem::remove(link);
    std::filesystem::create_symlink(viewer, link);
  }

  // A ticket file for the stub viewer, ten minutes from expiring.
  std::filesystem::path stub_ticket(const std::string& name) {
    return dir_.write(name, tavren::testing::envelope_json(tavren::testing::descriptor_json(
                                "host-7", "Design desk", unix_ms_from_now(10min))));
  }

  bool viewer_opened(const std::filesystem::path& ticket) {
    return wait_until(
        [&] { return contains(read_whole_file(record_), "open\n" + ticket.string() + "\n"); },
        kLimit);
  }

  // A tool's standard output, once it has ended.
  std::string tool(const std::vector<std::string>& argv) {
    const auto out = dir_ / ("tool-" + std::to_string(tools_++) + ".txt");
    auto child = ChildProcess::start(argv, out);
    if (!child.ok() || !child->wait_for(kLimit)) return {};
    return read_whole_file(out);
  }

  Result<ChildProcess> start_launcher(const std::vector<std::string>& args,
                                      const std::string& log_name = "launcher.log") {
    std::vector<std::string> argv{launcher_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return ChildProcess::start(argv, dir_ / log_name);
  }

  // The first window shown whose name matches, once there is one; nothing after the limit.
  // (The tool's warnings come on the same output.)
  // A media host showing one moving screen, for the real viewer to reach.
  static tavren::testing::FakeMediaHostOptions one_screen_host() {
    tavren::testing::PatternHostOptions pattern;
    pattern.monitors = {{0, 320, 180}};
    pattern.period = 250ms;
    tavren::testing::FakeMediaHostOptions options;
    options.script = std::make_shared<tavren::testing::PatternHostScript>(pattern);
    return options;
  }

  // A ticket link, signed by the trusted test root, to "Desk One" on `host`.
  static std::string desk_one_link(const tavren::testing::FakeMediaHost& host) {
    const std::string descriptor =
        fmt::format(R"({{"session":"s-1","host":"h-1","desktop":"d-1","media_token":"media-token",)"
                    R"("relay_endpoint":"{}","via_relay":false,"host_cert_sha256":"{}",)"
                    R"("expires_at_unix_ms":{},"desktop_name":"Desk One"}})",
                    protocol::to_string(host.address()), host.pin(), unix_ms_from_now(10min));
    return client::testing::ticket_link("signer", descriptor);
  }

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
  // The launcher's window.
  std::string window_id() { return shown_window("^Tavren$"); }

  bool logged(std::string_view part) {
    return wait_until([&] { return contains(read_whole_file(log_), part); }, kLimit, 5ms);
  }

  // The window's picture now.
  // `crop` ("WxH+X+Y"), when given, keeps only that part.
  std::filesystem::path shoot(const std::string& window, const std::string& name,
                              const std::string& crop = "") {
    const auto shot = dir_ / (name + "-" + std::to_string(tools_) + ".png");
    if (crop.empty()) {
      tool({"import", "-window", window, shot.string()});
    } else {
      tool({"import", "-window", window, "-crop", crop, "+repage", shot.string()});
    }
    // Kept where asked, to be looked at.
    if (const char* keep = std::getenv("TAVREN_TEST_SHOTS"); keep != nullptr) {
      std::error_code ignored;
      std::filesystem::copy_file(shot, std::filesystem::path(keep) / shot.filename(),
                                 std::filesystem::copy_options::overwrite_existing, ignored);
    }
    return shot;
  }

  // ImageMagick's normalised root-mean-square difference of two pictures (0 the same).
  double difference(const std::filesystem::path& a, const std::filesystem::path& b) {
    const auto out = dir_ / ("compare-" + std::to_string(tools_++) + ".txt");
    auto compare =
        ChildProcess::start({"compare", "-metric", "RMSE", a.string(), b.string(), "null:"}, out);
    if (!compare.ok() || !compare->wait_for(kLimit)) return 1.0;
    double absolute = 0;
    double normalised = 1.0;
    if (std::sscanf(read_whole_file(out).c_str(), "%lf (%lf)", &absolute, &normalised) != 2) {
      return 1.0;
    }
    return normalised;
  }

  // The window's picture once it is drawn (a window not drawn yet is black) and no longer
  // changes (two shots alike).
  std::filesystem::path settled(const std::string& window, const std::string& name,
                                const std::string& crop = "") {
    std::filesystem::path last = shoot(window, name, crop);
    wait_until(
        [&] {
          const auto next = shoot(window, name, crop);
          const bool same = difference(last, next) == 0.0 && mean_level(next) > 0.3;
          last = next;
          return same;
        },
        20s, 200ms);
    return last;
  }

  // The picture's mean level (0 black, 1 white).
  double mean_level(const std::filesystem::path& picture) {
    double mean = 0;
    std::sscanf(tool({"convert", picture.string(), "-format", "%[fx:mean]", "info:"}).c_str(),
                "%lf", &mean);
    return mean;
  }

  // Waits for the window to look as its committed reference, within a tolerance, and gives
  // the last difference. A missing reference is written from the settled picture (two
  // shots alike, not black), and the test fails so that someone looks at it.
  double settles_to(const std::string& window, const std::string& name,
                    const std::string& crop = "") {
    const std::filesystem::path reference = reference_picture(name);
    if (!std::filesystem::exists(reference)) {
      const std::filesystem::path last = settled(window, name, crop);
      std::filesystem::copy_file(last, reference);
      ADD_FAILURE() << "wrote the missing reference " << reference;
    }
    double last = 1.0;
    wait_until(
        [&] {
          last = difference(reference, shoot(window, name, crop));
          return last < kPictureTolerance;
        },
        20s, 50ms);
    return last;
  }

  static std::filesystem::path reference_picture(const std::string& name) {
    return std::filesystem::path(TAVREN_FIXTURES_DIR) / "launcher" / (name + ".png");
  }

  // A part of a picture, as a picture.
  std::filesystem::path cropped(const std::filesystem::path& picture, const std::string& crop) {
    const auto part = dir_ / ("part-" + std::to_string(tools_++) + ".png");
    tool({"convert", picture.string(), "-crop", crop, "+repage", part.string()});
    return part;
  }

  // Points the pointer at a spot of the window. SDL reads the pointer's place again only
  // after a motion the input extension reports (a real mouse's), which a warp is not.
  void point_at(const std::string& window, int x, int y) {
    tool({"xdotool", "mousemove", "--window", window, std::to_string(x - 1), std::to_string(y),
          "mousemove_relative", "1", "0"});
  }

  static constexpr double kPictureTolerance = 0.02;

  double cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) user = std::stoull(field);
      if (i == 15) system = std::stoull(field);
    }
    return double(user + system) / double(::sysconf(_SC_CLK_TCK));
  }

  TempDir dir_;
  ScopedEnv env_;
  std::optional<XTestServer> x_;
  std::optional<ChildProcess> wm_;
  std::filesystem::path launcher_ = dir_ / "bin" / "tavren";
  std::filesystem::path log_ = dir_ / "launcher.log";
  std::filesystem::path record_ = dir_ / "viewer-args.txt";
  int tools_ = 0;
};

// The pictures: the refused ticket's notice in the ticket dialog over the dimmed window,
// then the empty window with its top bar once Esc closed the dialog.
TEST_F(LauncherWindowTest, LooksAsItsReferencePictures) {
  auto launcher = start_launcher({"/nonexistent/ticket.tavren"});
  ASSERT_THAT(launcher, IsOk());
  const std::string window = window_id();
  ASSERT_FALSE(window.empty()) << read_whole_file(log_);
  EXPECT_LT(settles_to(window, "ticket-dialog-notice"), kPictureTolerance);
  tool({"xdotool", "windowactivate", "--sync", window});
  tool({"xdotool", "key", "Escape"});
  EXPECT_LT(settles_to(window, "empty-window"), kPictureTolerance);
  launcher->stop(kLimit);
}

// A ticket pasted into the dialog, or dropped on the window from another program (through
// XDND, as a file manager drops), starts the viewer with `open`; a FIFO given on the
// command line is refused at once and the window goes on answering.
TEST_F(LauncherWindowTest, TicketsTypedIntoTheDialogOrDroppedOnTheWindowStartTheViewer) {
  const auto fifo = dir_ / "pipe.tavren";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto launcher = start_launcher({fifo.string()});
  ASSERT_THAT(launcher, IsOk());
  const std::string window = window_id();
  ASSERT_FALSE(window.empty()) << read_whole_file(log_);
  ASSERT_TRUE(logged("desktop view ready"));
  const auto typed = stub_ticket("desk.tavren");
  tool({"xdotool", "windowactivate", "--sync", window});
  // The field of the dialog that the refusal opened: click it, type, Enter.
  settled(window, "ticket-dialog-fifo");
  tool({"xdotool", "mousemove", "--window", window, "400", "345", "click", "1"});
  tool({"xdotool", "type", "--delay", "5", typed.string()});
  tool({"xdotool", "key", "Return"});
  ASSERT_TRUE(viewer_opened(typed))
      << read_whole_file(log_) << "\nthe window then: " << shoot(window, "after-typing").string();

  // A name a URI must escape: the window takes the file's own path back.
  const auto dropped = stub_ticket("dropped desk \u00e9.tavren");
  const auto drop_log = dir_ / "drop.log";
  auto drop = ChildProcess::start({TAVREN_X_DROP, window, dropped.string()}, drop_log);
  ASSERT_THAT(drop, IsOk());
  EXPECT_EQ(drop->wait_for(kLimit), 0) << read_whole_file(drop_log);
  EXPECT_TRUE(viewer_opened(dropped)) << read_whole_file(log_);
  launcher->stop(5s);
}

// A dialog that grows with no input, as the ticket dialog does when the viewer's failure
// takes the place of its start's notice, is drawn at its new size by the frames that change
// brings: what a later key press draws is the same picture.
TEST_F(LauncherWindowTest, ADialogThatGrowsWithNoInputIsDrawnWhole) {
  const auto hold = dir_ / "viewer-hold";
  env_.set("STUB_VIEWER_HOLD", hold.string())
      .set("STUB_VIEWER_STDERR",
           "Error: That ticket was not signed by a deployment this machine trusts "
           "(UnknownIssuer). If it came from your portal, add that deployment in Tavren "
           "(Settings, Deployments).\n")
      .set("STUB_VIEWER_END", "1");
  auto launcher = start_launcher({stub_ticket("desk.tavren").string()});
  ASSERT_THAT(launcher, IsOk());
  const std::string window = window_id();
  ASSERT_FALSE(window.empty()) << read_whole_file(log_);
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(hold); }, kLimit));
  tool({"xdotool", "windowactivate", "--sync", window});
  // The pointer on the dimmed page, where nothing under it changes; below the dialog's
  // field, whose caret blinks, lie its notice and its Close button.
  point_at(window, 20, 700);
  const std::string below_the_field = "1100x340+0+380";
  const auto starting = settled(window, "viewer-starting", below_the_field);

  std::filesystem::remove(hold);
  ASSERT_TRUE(wait_until(
      [&] { return difference(starting, shoot(window, "viewer-failed", below_the_field)) > 0; },
      kLimit))
      << read_whole_file(log_);
  const auto failed = settled(window, "viewer-failed", below_the_field);
  tool({"xdotool", "key", "shift"});
  const auto after_a_key = settled(window, "after-a-key", below_the_field);
  EXPECT_EQ(difference(failed, after_a_key), 0.0) << failed << " " << after_a_key;
  launcher->stop(kLimit);
}

// With nothing to do the window sleeps in its event wait, and a hand-over from another
// thread still draws a frame at once.
TEST_F(LauncherWindowTest, AnIdleWindowCostsNoTimeAndAWakeDrawsAFrame) {
  auto launcher = start_launcher({});
  ASSERT_THAT(launcher, IsOk());
  const std::string window = window_id();
  ASSERT_FALSE(window.empty()) << read_whole_file(log_);
  ASSERT_TRUE(logged("desktop view ready"));
  // Start-up's work (the font atlas, the first frames after the window mapped) ends first:
  // half a second with next to no processor time.
  double before = cpu_seconds(launcher->pid());
  const auto settle_limit = std::chrono::steady_clock::now() + kLimit;
  for (;;) {
    std::this_thread::sleep_for(500ms);  // one sample of the start-up's tail
    const double now = cpu_seconds(launcher->pid());
    if (now - std::exchange(before, now) < 0.01) break;
    ASSERT_LT(std::chrono::steady_clock::now(), settle_limit) << "it never went idle";
  }
  const auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(10s);  // the measured idle span
  const double used = cpu_seconds(launcher->pid()) - before;
  const double span =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_LT(used / span, 0.01) << used << " s of CPU in " << span << " s";

  // The listener thread takes the hand-over and wakes the window, which handles it in its
  // next frame; no X event comes with it.
  auto second = start_launcher({"/nonexistent/other.tavren"}, "second.log");
  ASSERT_THAT(second, IsOk());
  EXPECT_TRUE(logged("a ticket was handed over by another Tavren launch"));
  EXPECT_TRUE(logged("path=/nonexistent/other.tavren"));
  launcher->stop(kLimit);
}

// The real viewer, started by the window for a ticket link, reaches the test's media host
// and shows its window; the link's ticket file is gone as soon as the viewer has read it.
// The same ticket handed over again raises that viewer's window instead of a second viewer.
TEST_F(LauncherWindowTest, TheRealViewerItStartsReachesTheHost) {
  use_viewer(TAVREN_CLIENT_BINARY);
  tavren::testing::FakeMediaHost host(one_screen_host());
  dir_.write("roaming/tavren/trusted-roots.pem", client::testing::trust_list_with("root"));
  const std::string link = desk_one_link(host);

  auto launcher = start_launcher({link});
  ASSERT_THAT(launcher, IsOk());
  const std::string window = window_id();
  ASSERT_FALSE(window.empty()) << read_whole_file(log_);
  const std::string viewer = shown_window("^Tavren \u2014 Desk One$");
  ASSERT_FALSE(viewer.empty()) << read_whole_file(log_);
  EXPECT_TRUE(host.record().wait_for(1, kLimit)) << "the viewer never reached the host";
  const auto tickets = dir_ / "local" / "tavren" / "tickets";
  EXPECT_TRUE(wait_until([&] { return std::filesystem::is_empty(tickets); }, kLimit))
      << "the ticket file outlived its reading";

  // The launcher in front, then the same ticket again from a second launch.
  tool({"xdotool", "windowactivate", "--sync", window});
  auto second = start_launcher({link}, "second.log");
  ASSERT_THAT(second, IsOk());
  EXPECT_TRUE(logged("a ticket was handed over by another Tavren launch"));
  EXPECT_TRUE(wait_until(
      [&] {
        const std::string active = tool({"xprop", "-root", "_NET_ACTIVE_WINDOW"});
        return contains(active, fmt::format("{:#x}", std::stoul(viewer)));
      },
      kLimit))
      << tool({"xprop", "-root", "_NET_ACTIVE_WINDOW"})
      << tool({"xprop", "-id", viewer, "_NET_WM_PID"}) << viewer << "\n"
      << read_whole_file(log_);
  EXPECT_EQ(count_of(read_whole_file(log_), "session launched"), 1u);
  // The viewer closed as a person closes it, then the launcher.
  tool({"xdotool", "key", "--clearmodifiers", "alt+F4"});
  EXPECT_TRUE(wait_until(
      [&] {
        return tool({"xdotool", "search", "--name", "Desk One"}).empty();
      },
      kLimit));
  launcher->stop(kLimit);
}

// A viewer minimised, as a person minimises it, comes back on screen and in front both from
// its saved row's "Show" and from a second launch of the same ticket; neither starts a
// second viewer.
TEST_F(LauncherWindowTest, AMinimisedViewerIsRestoredByShowAndByASecondLaunch) {
  use_viewer(TAVREN_CLIENT_BINARY);
  tavren::testing::FakeMediaHost host(one_screen_host());
  dir_.write("roaming/tavren/trusted-roots.pem", client::testing::trust_list_with("root"));
  // A saved entry that knows the machine, so its row shows "Show" while the viewer runs.
  dir_.write("roaming/tavren/client.json",
             R"({"connections":{"c-1":{"id":"c-1","name":"Saved desk","broker":"",)"
             R"("portal":"https://127.0.0.1:9","tenant":"lab","desktop":"d-1","host_id":"h-1",)"
             R"("last_used_unix_ms":0}}})");
  const std::string link = desk_one_link(host);

  auto launcher = start_launcher({link});
  ASSERT_THAT(launcher, IsOk());
  const std::string window = window_id();
  ASSERT_FALSE(window.empty()) << read_whole_file(log_);
  const std::string viewer = shown_window("^Tavren \u2014 Desk One$");
  ASSERT_FALSE(viewer.empty()) << read_whole_file(log_);
  const auto viewable = [&] {
    return contains(tool({"xwininfo", "-id", viewer}), "Map State: IsViewable");
  };
  const auto viewer_active = [&] {
    return contains(tool({"xprop", "-root", "_NET_ACTIVE_WINDOW"}),
                    fmt::format("{:#x}", std::stoul(viewer)));
  };
  // Back on screen as a person sees it: the viewer draws its picture again.
  const auto viewer_drawn = [&](const std::string& name) {
    return wait_until([&] { return mean_level(shoot(viewer, name)) > 0.1; }, kLimit, 200ms);
  };
  const auto minimise = [&] {
    tool({"xdotool", "windowminimize", "--sync", viewer});
    ASSERT_TRUE(wait_until([&] { return !viewable(); }, kLimit));
  };

  // The launcher in front with its list: the start's notice closed.
  minimise();
  tool({"xdotool", "windowactivate", "--sync", window});
  tool({"xdotool", "key", "Escape"});
  settled(window, "list-with-viewer-minimised");
  // From the filter: New connection, its arrow, the saved row, and the row's "Show".
  tool({"xdotool", "key", "slash"});
  tool({"xdotool", "key", "Tab", "Tab", "Tab", "Tab"});
  settled(window, "show-focused");
  tool({"xdotool", "key", "space"});
  EXPECT_TRUE(wait_until(viewable, kLimit)) << read_whole_file(log_) << shoot(window, "after-show");
  EXPECT_TRUE(wait_until(viewer_active, kLimit)) << tool({"xprop", "-root", "_NET_ACTIVE_WINDOW"});
  EXPECT_TRUE(viewer_drawn("viewer-restored-by-show"));

  minimise();
  auto second = start_launcher({link}, "second.log");
  ASSERT_THAT(second, IsOk());
  EXPECT_TRUE(logged("a ticket was handed over by another Tavren launch"));
  EXPECT_TRUE(wait_until(viewable, kLimit)) << read_whole_file(log_);
  EXPECT_TRUE(wait_until(viewer_active, kLimit)) << tool({"xprop", "-root", "_NET_ACTIVE_WINDOW"});
  EXPECT_TRUE(viewer_drawn("viewer-restored-by-launch"));
  EXPECT_EQ(count_of(read_whole_file(log_), "session launched"), 1u);

  tool({"xdotool", "windowactivate", "--sync", viewer, "key", "--clearmodifiers", "alt+F4"});
  EXPECT_TRUE(wait_until(
      [&] {
        return tool({"xdotool", "search", "--name", "Desk One"}).empty();
      },
      kLimit));
  launcher->stop(kLimit);
}

// Every chip and button look against its committed picture: the widgets at rest, then each
// button hovered and pressed, a menu arrow with its tooltip, and the keyboard's focus ring,
// each cropped to its button. A state's picture differs from the button at rest by several
// times the tolerance, so that none could pass for another.
TEST_F(LauncherWindowTest, EachWidgetStateLooksAsItsReferencePicture) {
  auto gallery = ChildProcess::start({TAVREN_WIDGET_GALLERY}, dir_ / "gallery.log");
  ASSERT_THAT(gallery, IsOk());
  const std::string window = shown_window("^Tavren widgets$");
  ASSERT_FALSE(window.empty()) << read_whole_file(dir_ / "gallery.log");
  tool({"xdotool", "windowactivate", "--sync", window});
  point_at(window, 500, 300);
  EXPECT_LT(settles_to(window, "widgets"), kPictureTolerance);

  constexpr std::string_view kPrimary = "100x56+12+12";
  constexpr std::string_view kSecondary = "72x56+106+12";
  constexpr std::string_view kArrowAndTooltip = "210x62+172+12";
  struct Look {
    std::string name;
    std::string_view crop;
    int x, y;
    bool press;
  };
  const std::vector<Look> looks{
      {"primary-hovered", kPrimary, 60, 40, false},
      {"primary-pressed", kPrimary, 60, 40, true},
      {"secondary-hovered", kSecondary, 140, 40, false},
      {"secondary-pressed", kSecondary, 140, 40, true},
      {"menu-arrow-hovered", kArrowAndTooltip, 200, 40, false},
  };
  const auto differs_from_rest = [&](const std::string& name, std::string_view crop) {
    const std::string geometry(crop);
    return difference(cropped(reference_picture("widgets"), geometry), reference_picture(name)) >
           2 * kPictureTolerance;
  };
  for (const Look& look : looks) {
    point_at(window, look.x, look.y);
    if (look.press) tool({"xdotool", "mousedown", "1"});
    EXPECT_LT(settles_to(window, look.name, std::string(look.crop)), kPictureTolerance)
        << look.name;
    if (look.press) tool({"xdotool", "mouseup", "1"});
    EXPECT_TRUE(differs_from_rest(look.name, look.crop)) << look.name;
  }
  // The arrow keys move the focus from the pointer's last click to the next button.
  point_at(window, 500, 300);
  tool({"xdotool", "click", "1"});
  tool({"xdotool", "key", "Down"});
  EXPECT_LT(settles_to(window, "keyboard-focus", std::string(kPrimary)), kPictureTolerance);
  EXPECT_TRUE(differs_from_rest("keyboard-focus", kPrimary));
  gallery->stop(kLimit);
}

}  // namespace
}  // namespace tavren::desktop
