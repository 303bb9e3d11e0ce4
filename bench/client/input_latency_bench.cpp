// Input latency from the viewer's window beside the input lane alone, in one run. The window:
// an SDL key event pushed onto the real viewer's event queue (the viewer runs in this
// process, on an Xvfb of the benchmark's own) to its Key event read by a loopback host that
// sends it pictures meanwhile. The reference: a key event put straight onto the input lane's
// queue of a session to the same host sending the same pictures, whose video is read and
// dropped. What the window adds is the difference of their 99th percentiles. Beside them, the
// lane of an idle connection: the host's sending and the video's reading hold up a key on
// both sides of the lane, the window's or not.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "bench/support/loopback_lanes.hpp"
#include "bench/support/loopback_session_lanes.hpp"
#include "build_info/build_info.hpp"
#include "client/client_main.hpp"
#include "client/tests/client_run.hpp"
#include "peers/fake_broker.hpp"
#include "peers/fake_lane_host.hpp"
#include "peers/fake_media_host.hpp"
#include "peers/pattern_host_script.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/x_test_server.hpp"

namespace tavren::bench::window_input {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr size_t kEvents = 2000;
// Apart enough that each event meets an idle lane and an idle window, not a burst.
constexpr auto kApart = 500us;
// A session on loopback is up in well under a second; this only bounds a broken one.
constexpr auto kSetUpLimit = 20s;
constexpr auto kEventLimit = 5s;
constexpr uint32_t kScanCodeA = 0x1E;  // set-1
constexpr std::string_view kDesktop = "desk-1";

double micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

struct Quantiles {
  double p50_us = 0;
  double p99_us = 0;
};

Quantiles quantiles(std::vector<double> us) {
  if (us.empty()) return {};
  std::sort(us.begin(), us.end());
  const auto at = [&](double q) { return us[static_cast<size_t>(q * double(us.size() - 1))]; };
  return {at(0.50), at(0.99)};
}

// The host's pictures: the viewer's and the reference session's alike.
testing::PatternHostOptions pattern_options() {
  testing::PatternHostOptions pattern;
  pattern.monitors = {{0, 640, 360}};
  pattern.period = 250ms;
  // The viewer's own build, which it then does not warn about.
  pattern.build = build_info::build_tag(build_info::build_info());
  return pattern;
}

template <typename Lanes>
std::vector<double> lane_latencies(Lanes& lanes) {
  std::vector<double> us;
  for (size_t i = 0; i < kEvents; ++i) {
    us.push_back(micros(lanes.one_event()));
    std::this_thread::sleep_for(kApart);
  }
  return us;
}

// Each event straight onto the input lane's queue of an idle connection.
std::vector<double> idle_lane_latencies() {
  LoopbackLanes lanes;
  return lane_latencies(lanes);
}

// The reference: each event straight onto the input lane's queue of a session whose host
// sends the viewer's pictures; empty when the session did not come up.
std::vector<double> session_lane_latencies() {
  LoopbackSessionLanes lanes(std::make_shared<testing::PatternHostScript>(pattern_options()));
  if (!lanes.ok()) return {};
  return lane_latencies(lanes);
}

// What a session with the test peers needs, and every folder the viewer writes to in `dir`,
// so that no real settings are read or touched.
void use_viewer_environment(testing::ScopedEnv& env, const testing::TempDir& dir,
                            const std::string& display) {
  for (const auto& [name, value] : client::testing::capture_environment(dir)) {
    if (name != "PATH" && name != "TAVREN_CLIENT_MAX_MONITORS") env.set(name, value);
  }
  std::filesystem::create_directories(dir / "home");
  env.set("DISPLAY", display)
      .unset("WAYLAND_DISPLAY")
      .unset("SDL_VIDEODRIVER")
      .set("HOME", (dir / "home").string())
      .set("XDG_CONFIG_HOME", (dir / "config").string())
      .set("TAVREN_CLIENT_LOG_DIR", "off")
      .set("TAVREN_LOG", "warn");
}

bool is_key(const protocol::InputEvent& event) {
  return std::holds_alternative<protocol::input::Key>(event.event);
}

bool session_up(const testing::LaneHost& host) {
  const auto kinds = host.lane_kinds();
  return host.input_count() > 0 ||
         std::find(kinds.begin(), kinds.end(), testing::kInputLaneByte) != kinds.end();
}

// The main window: the one whose title names the desktop. SDL numbers windows from 1.
std::optional<uint32_t> main_window_id() {
  for (uint32_t id = 1; id < 64; ++id) {
    SDL_Window* window = SDL_GetWindowFromID(id);
    if (window == nullptr) continue;
    const std::string title = SDL_GetWindowTitle(window);
    if (title.find(kDesktop) != std::string::npos) return id;
  }
  return std::nullopt;
}

void push_key(uint32_t window, bool pressed) {
  SDL_Event event{};
  event.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.windowID = window;
  event.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.scancode = SDL_SCANCODE_A;
  event.key.keysym.sym = SDLK_a;
  SDL_PushEvent(&event);
}

void push_quit() {
  SDL_Event event{};
  event.type = SDL_QUIT;
  SDL_PushEvent(&event);
}

// The place of the first Key event at or after `from` in what the host read, once it came.
std::optional<size_t> next_key(const testing::LaneHost& host, size_t from) {
  std::optional<size_t> found;
  host.wait_for(
      [&] {
        if (host.input_count() <= from) return false;
        const auto events = host.input();
        const auto key = std::find_if(events.begin() + std::ptrdiff_t(from), events.end(), is_key);
        if (key == events.end()) {
          from = events.size();
          return false;
        }
        found = size_t(key - events.begin());
        return true;
      },
      std::chrono::duration_cast<std::chrono::milliseconds>(kEventLimit));
  return found;
}

struct WindowRun {
  std::vector<double> us;
  std::string error;  // empty when every event came
};

using ViewerEnded = std::shared_future<void>;

bool has_ended(const ViewerEnded& ended) {
  return ended.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Waits, woken by the host's records, until `ready` holds, the viewer has ended or the
// set-up's time is up.
template <typename Ready>
bool wait_for_viewer(const testing::LaneHost& host, const Ready& ready, const ViewerEnded& ended) {
  return host.wait_for([&] { return ready() || has_ended(ended); }, kSetUpLimit) &&
         !has_ended(ended);
}

// The second thread's part: once the session is up, key events pushed onto the viewer's
// queue one at a time, each timed to its read by the host; then the viewer is told to quit.
WindowRun drive_viewer(testing::LaneHost& host, const ViewerEnded& ended) {
  WindowRun run;
  std::optional<uint32_t> window;
  if (!wait_for_viewer(
          host, [&] { return session_up(host); }, ended)) {
    run.error = "the viewer's session did not come up";
  } else if (!wait_for_viewer(
                 host, [&] { return (window = main_window_id()).has_value(); }, ended)) {
    run.error = "no window titled with the desktop's name";
  }
  for (size_t i = 0; run.error.empty() && i < kEvents; ++i) {
    const size_t before = host.input_count();
    const auto pushed = Clock::now();
    push_key(*window, i % 2 == 0);
    const auto at = next_key(host, before);
    if (!at) {
      run.error = "a key event did not reach the host";
      break;
    }
    run.us.push_back(micros(host.input_times().at(*at) - pushed));
    std::this_thread::sleep_for(kApart);
  }
  // Pushed again until the viewer ends: a quit before its event loop runs is dropped.
  do {
    push_quit();
  } while (ended.wait_for(100ms) != std::future_status::ready);
  return run;
}

// The host got the presses and releases of A, alternating, and no other key.
std::string check_keys(const std::vector<protocol::InputEvent>& received) {
  std::vector<protocol::InputEvent> keys;
  std::copy_if(received.begin(), received.end(), std::back_inserter(keys), is_key);
  std::vector<protocol::InputEvent> expected;
  for (size_t i = 0; i < kEvents; ++i)
    expected.push_back({protocol::input::Key{kScanCodeA, i % 2 == 0}});
  if (keys == expected) return {};
  return "the host received " + std::to_string(keys.size()) + " key events, not " +
         std::to_string(kEvents) + " presses and releases of A in turn";
}

// The window path: the real viewer connects through a broker to a host showing one small
// screen; this thread runs it, a second one types.
WindowRun window_latencies() {
  auto x = testing::XTestServer::start("1920x1080x24");
  if (!x.ok()) return {{}, "no Xvfb"};
  const testing::TempDir dir;
  testing::ScopedEnv env;
  use_viewer_environment(env, dir, x->display());

  testing::FakeMediaHostOptions options;
  options.script = std::make_shared<testing::PatternHostScript>(pattern_options());
  testing::FakeMediaHost host(options);
  testing::FakeBroker broker(testing::FakeBroker::granting(client::testing::capture_grant_json(
      "session-1", protocol::to_string(host.address()), false, host.pin())));

  std::promise<void> viewer_done;
  const ViewerEnded ended = viewer_done.get_future().share();
  WindowRun run;
  std::thread typist([&] { run = drive_viewer(host.lanes(), ended); });
  const Status viewer =
      client::run_client_main({"tavren-client", "connect", protocol::to_string(broker.address()),
                               "acme", "-", std::string(kDesktop)});
  viewer_done.set_value();
  typist.join();
  if (!viewer.ok() && run.error.empty()) run.error = "the viewer failed: " + viewer.error().full();
  if (run.error.empty()) run.error = check_keys(host.lanes().input());
  return run;
}

void BM_InputLatencyWindowBesideQueue(benchmark::State& state) {
  for (auto _ : state) {
    const Quantiles idle = quantiles(idle_lane_latencies());
    const std::vector<double> lane_us = session_lane_latencies();
    if (lane_us.empty()) return state.SkipWithError("the reference session did not come up");
    const Quantiles lane = quantiles(lane_us);
    const WindowRun run = window_latencies();
    if (!run.error.empty()) return state.SkipWithError(run.error.c_str());
    const Quantiles window = quantiles(run.us);
    state.SetIterationTime(window.p50_us / 1e6);
    state.counters["window_p50_us"] = window.p50_us;
    state.counters["window_p99_us"] = window.p99_us;
    state.counters["queue_p50_us"] = lane.p50_us;
    state.counters["queue_p99_us"] = lane.p99_us;
    state.counters["added_p99_us"] = window.p99_us - lane.p99_us;
    state.counters["idle_queue_p99_us"] = idle.p99_us;
    state.counters["added_over_idle_p99_us"] = window.p99_us - idle.p99_us;
  }
}

BENCHMARK(BM_InputLatencyWindowBesideQueue)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavren::bench::window_input
