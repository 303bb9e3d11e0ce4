#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "desktop/instance/advert.hpp"
#include "desktop/tests/launcher_environment.hpp"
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

// How long a launcher may take to end or to say what a test waits for. Every wait ends as
// soon as it does, so only a hung launcher waits this out; a registration on a loaded
// machine (several desktop tools, each an ASan process or a shell script) takes seconds.
constexpr auto kLauncherLimit = 60s;

// Real launchers with every folder they touch inside a temporary one, and SDL's window-less
// video driver with OpenGL (offscreen).
class LauncherProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    isolate_launcher(env_, dir_);
    env_.set("SDL_VIDEODRIVER", "offscreen");
  }

  // Runs a launcher to its end; its exit status and output.
  std::pair<int, std::string> run(const std::vector<std::string>& args,
                                  const std::filesystem::path& folder = {}) {
    const auto output = dir_ / ("run-" + std::to_string(runs_++) + ".log");
    std::vector<std::string> argv{TAVREN_LAUNCHER};
    argv.insert(argv.end(), args.begin(), args.end());
    auto child = start_in(argv, output, folder);
    if (!child.ok()) return {-1, child.error().full()};
    const auto status = child->wait_for(kLauncherLimit);
    if (!status) return {-1, "did not end in time; its output so far:\n" + read_whole_file(output)};
    return {*status, read_whole_file(output)};
  }

  Result<ChildProcess> start_in(const std::vector<std::string>& argv,
                                const std::filesystem::path& output,
                                const std::filesystem::path& folder) {
    const auto before = std::filesystem::current_path();
    if (!folder.empty()) std::filesystem::current_path(folder);
    auto child = ChildProcess::start(argv, output);
    std::filesystem::current_path(before);
    return child;
  }

  std::filesystem::path instance_folder() const { return dir_ / "local" / "tavren"; }
  bool has_instance_files() const {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(instance_folder(), ec)) {
      if (entry.path().filename().string().starts_with("instance-")) return true;
    }
    return false;
  }
  std::optional<std::filesystem::path> advert_file() const {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(instance_folder(), ec)) {
      const auto name = entry.path().filename().string();
      if (name.starts_with("instance-") && name.ends_with(".json")) return entry.path();
    }
    return std::nullopt;
  }

  TempDir dir_;
  ScopedEnv env_;
  int runs_ = 0;
};

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// The time, in seconds since the epoch, on the first log line holding `part`
// ("2026-12-15T19:38:46.882917Z  INFO ...").
std::optional<double> logged_at(const std::string& log, std::string_view part) {
  const size_t at = log.find(part);
  if (at == std::string::npos) return std::nullopt;
  const size_t line = log.rfind('\n', at);
  std::tm time{};
  double seconds = 0;
  if (std::sscanf(log.c_str() + (line == std::string::npos ? 0 : line + 1), "%d-%d-%dT%d:%d:%lfZ",
                  &time.tm_year, &time.tm_mon, &time.tm_mday, &time.tm_hour, &time.tm_min,
                  &seconds) != 6) {
    return std::nullopt;
  }
  time.tm_year -= 1900;
  time.tm_mon -= 1;
  return double(::timegm(&time)) + seconds;
}

TEST_F(LauncherProcessTest, RegistrationOptionsPrintTheirStateAndCreateNoInstanceFiles) {
  auto [status, out] = run({"--registration"});
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(contains(out,
                       ".tavren files and tavren:// links are not registered to open with "
                       "Tavren.\n"))
      << out;

  std::tie(status, out) = run({"--register", "ignored", "words"});
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(contains(out, "This copy of Tavren opens .tavren files and tavren:// links.\n"))
      << out;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "data" / "applications" / "tavren.desktop"));
  std::tie(status, out) = run({"--registration"});
  EXPECT_TRUE(contains(out, "This copy of Tavren opens")) << out;

  std::tie(status, out) = run({"--unregister"});
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(contains(out, "are not registered to open with Tavren.\n")) << out;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "data" / "applications" / "tavren.desktop"));

  // Trust options end at once with their status, before any instance work.
  EXPECT_EQ(run({"--trust"}).first, 2);
  std::tie(status, out) = run({"--trusted"});
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(contains(out, "Nothing is trusted yet.")) << out;
  EXPECT_FALSE(has_instance_files());
}

TEST_F(LauncherProcessTest, SecondLaunchHandsItsTicketToTheFirst) {
  const auto first_log = dir_ / "first.log";
  auto first = ChildProcess::start({TAVREN_LAUNCHER}, first_log);
  ASSERT_THAT(first, IsOk());
  ASSERT_TRUE(
      wait_until([&] { return contains(read_whole_file(first_log), "listening for tickets"); },
                 kLauncherLimit))
      << read_whole_file(first_log);

  std::filesystem::create_directories(dir_ / "downloads");
  auto [status, out] = run({"tickets/desk.tavren"}, dir_ / "downloads");
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(contains(out, "handed over to the Tavren window already open")) << out;
  EXPECT_FALSE(contains(out, "listening for tickets"));

  // Differently cased, the argument is no option but a ticket path like any other.
  std::tie(status, out) = run({"--Register"}, dir_ / "downloads");
  EXPECT_EQ(status, 0) << out;

  const std::string expected =
      "path=" + (dir_ / "downloads" / "tickets" / "desk.tavren").string() + "\n";
  ASSERT_TRUE(
      wait_until([&] { return contains(read_whole_file(first_log), expected); }, kLauncherLimit))
      << read_whole_file(first_log);
  // The launcher read TAVREN_NO_REGISTER as it started and its registration kept to it.
  EXPECT_TRUE(wait_until(
      [&] {
        const std::string text = read_whole_file(first_log);
        return contains(text, "ticket handler registration left as it is") &&
               contains(text, "opted_out=true");
      },
      kLauncherLimit))
      << read_whole_file(first_log);
  // The second hand-over is taken in a later frame than the first.
  const std::string handed_over = "path=" + (dir_ / "downloads" / "--Register").string();
  EXPECT_TRUE(
      wait_until([&] { return contains(read_whole_file(first_log), handed_over); }, kLauncherLimit))
      << read_whole_file(first_log);
  EXPECT_TRUE(contains(read_whole_file(first_log),
                       "tavren::app: a ticket was handed over by another Tavren launch"));

  // Closing the window (SDL turns the signal into a quit) removes the advert.
  ASSERT_TRUE(advert_file());
  first->stop(kLauncherLimit);
  EXPECT_EQ(first->wait_for(0ms), 0);
  EXPECT_FALSE(advert_file());
}

TEST_F(LauncherProcessTest, WithoutADisplayItEndsAtOnceSayingSo) {
  // SDL would fall back to its offscreen driver and run a window nobody sees.
  env_.unset("SDL_VIDEODRIVER").unset("DISPLAY").unset("WAYLAND_DISPLAY");
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--help"}}) {
    const auto started = std::chrono::steady_clock::now();
    auto [status, out] = run(args);
    EXPECT_EQ(status, 1) << out;
    EXPECT_TRUE(contains(out, "\nError: no display: set DISPLAY or WAYLAND_DISPLAY\n")) << out;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  }
  EXPECT_FALSE(advert_file());
}

TEST_F(LauncherProcessTest, OnAnXServerItOpensItsWindow) {
  auto x = XTestServer::start();
  ASSERT_THAT(x, IsOk());
  env_.unset("SDL_VIDEODRIVER").unset("WAYLAND_DISPLAY").set("DISPLAY", x->display());
  const auto log_path = dir_ / "window.log";
  auto launcher = ChildProcess::start({TAVREN_LAUNCHER}, log_path);
  ASSERT_THAT(launcher, IsOk());
  const auto window_shown = [&] {
    auto search = ChildProcess::start({"xdotool", "search", "--onlyvisible", "--name", "^Tavren$"});
    return search.ok() && search->wait_for(kLauncherLimit) == 0;
  };
  EXPECT_TRUE(wait_until(window_shown, kLauncherLimit)) << read_whole_file(log_path);
  launcher->stop(kLauncherLimit);
  EXPECT_EQ(launcher->wait_for(0ms), 0) << read_whole_file(log_path);
}

TEST_F(LauncherProcessTest, StaleLockAndDeadAdvertAreTakenOver) {
  // A first instance that dies leaves its advert behind, and a launch its lock.
  const auto probe_log = dir_ / "probe.log";
  {
    auto probe = ChildProcess::start({TAVREN_LAUNCHER}, probe_log);
    ASSERT_THAT(probe, IsOk());
    ASSERT_TRUE(wait_until([&] { return advert_file().has_value(); }, kLauncherLimit));
    ::kill(probe->pid(), SIGKILL);
    probe->wait_for(2s);
  }
  const auto advert = advert_file().value();
  auto lock = advert;
  lock.replace_extension(".lock");
  { std::ofstream(lock.string()) << ""; }
  std::filesystem::last_write_time(lock, std::filesystem::file_time_type::clock::now() - 11s);
  const auto dead_pid = read_advert(advert).value().pid;

  const auto log_path = dir_ / "taker.log";
  auto taker = ChildProcess::start({TAVREN_LAUNCHER}, log_path);
  ASSERT_THAT(taker, IsOk());
  ASSERT_TRUE(wait_until(
      [&] { return contains(read_whole_file(log_path), "listening for tickets"); }, kLauncherLimit))
      << read_whole_file(log_path);
  const std::string log = read_whole_file(log_path);
  // The stale lock is removed at once, not waited for like a live one (five seconds).
  // Timed by the launcher's own log from its first line, so that starting a process on a
  // loaded machine does not count.
  const auto started = logged_at(log, "build program=tavren");
  const auto listening = logged_at(log, "listening for tickets");
  ASSERT_TRUE(started && listening) << log;
  EXPECT_LT(*listening - *started, 3.0) << log;
  EXPECT_TRUE(contains(log, "previous instance did not answer, taking over: ")) << log;
  EXPECT_TRUE(contains(log, "pid=" + std::to_string(dead_pid))) << log;
  EXPECT_NE(read_advert(advert).value().pid, dead_pid);
  // Its own lock goes once it has decided, just after it says it listens.
  EXPECT_TRUE(wait_until([&] { return !std::filesystem::exists(lock); }, kLauncherLimit));
  taker->stop(3000ms);
}

}  // namespace
}  // namespace tavren::desktop
