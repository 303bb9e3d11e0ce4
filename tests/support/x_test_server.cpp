#include "support/x_test_server.hpp"

#include <chrono>
#include <thread>

namespace tavren::testing {
namespace {

// The display number Xvfb writes to its -displayfd once the server listens: a whole line
// of digits.
std::optional<std::string> display_number(const std::string& output) {
  size_t start = 0;
  while (start < output.size()) {
    const size_t end = output.find('\n', start);
    if (end == std::string::npos) return std::nullopt;
    const std::string line = output.substr(start, end - start);
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) return line;
    start = end + 1;
  }
  return std::nullopt;
}

// Whether an EWMH window manager announces itself on the root window.
bool window_manager_runs(const std::filesystem::path& scratch) {
  auto xprop = ChildProcess::start({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, scratch);
  if (!xprop.ok() || xprop->wait_for(std::chrono::seconds(20)) != 0) return false;
  return read_whole_file(scratch).find("window id") != std::string::npos;
}

}  // namespace

Result<XTestServer> XTestServer::start(const std::string& screen) {
  return start(std::vector<std::string>{screen});
}

Result<XTestServer> XTestServer::start(const std::vector<std::string>& screens) {
  auto folder = std::make_unique<TempDir>();
  const auto log = *folder / "xvfb.log";
  // No -terminate: the server must outlive a client that comes and goes before the program
  // under test connects; this guard stops it. -noreset: a server resets itself whenever its
  // last client leaves, and closes a client that connects during the reset, so a test's tools
  // (xprop, xdotool, import), each a short-lived client, now and then found the display
  // unopenable on a loaded machine.
  std::vector<std::string> argv{"Xvfb", "-displayfd", "1", "-noreset", "-nolisten", "tcp"};
  for (size_t i = 0; i < screens.size(); ++i) {
    argv.insert(argv.end(), {"-screen", std::to_string(i), screens[i]});
  }
  auto server = ChildProcess::start(argv, log);
  if (!server.ok()) return std::move(server).error().context("starting Xvfb");
  // A loaded machine with sanitizer builds around can take a while to start a server.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    if (auto number = display_number(read_whole_file(log))) {
      return XTestServer(std::move(folder), std::move(server).value(), ":" + *number);
    }
    if (std::chrono::steady_clock::now() > deadline || !server->running()) {
      return Error("Xvfb did not start: " + read_whole_file(log));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Result<ChildProcess> start_window_manager(const std::filesystem::path& log) {
  const auto scratch = log.parent_path() / (log.filename().string() + ".check");
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto manager = ChildProcess::start({"openbox", "--sm-disable"}, log);
    if (!manager.ok()) return std::move(manager).error().context("starting openbox");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && manager->running()) {
      if (window_manager_runs(scratch)) return std::move(manager).value();
      // openbox signals nothing when it has taken the screen: the check is polled.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return Error("openbox did not manage the screen: " + read_whole_file(log));
}

}  // namespace tavren::testing
