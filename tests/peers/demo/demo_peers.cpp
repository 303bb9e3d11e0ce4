// The demo's deployment on loopback: a broker that grants one desktop and the media host
// behind it, showing a moving test picture on two monitors, on the media stream or, with
// --datagram-video, as datagrams with FEC through a channel that loses some of them; or, with
// --video FILE, a recorded packet file on one monitor at 60 pictures a second (the window
// latency benchmark's host, for a viewer this process cannot start, as a Windows one under
// Wine). It prints where the broker listens and the root to trust, then serves until it is
// told to stop (SIGINT or SIGTERM) or its time is up.
//
//   tavren-demo-peers [--seconds N] [--datagram-video | --video FILE]
//     broker 127.0.0.1:40123
//     roots /tmp/.../broker-root.pem

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "build_info/build_info.hpp"
#include "peers/fake_broker.hpp"
#include "peers/fake_media_host.hpp"
#include "peers/pattern_host_script.hpp"
#include "peers/recorded_host_script.hpp"

namespace {

using tavren::testing::FakeBroker;
using tavren::testing::FakeMediaHost;
using tavren::testing::FakeMediaHostOptions;
using tavren::testing::PatternHostScript;
using tavren::testing::RecordedHostScript;

constexpr long kDefaultSeconds = 120;
constexpr std::chrono::milliseconds kVideoPeriod{16};

// A direct grant to the host, verified by its certificate pin.
std::string demo_grant(const FakeMediaHost& host) {
  return fmt::format(
      R"({{"session":"demo-session","host":"demo-host","desktop":"demo-desktop",)"
      R"("expires_at_unix_ms":1906502400000,"handoff":{{"Native":{{"media_token":"demo-token",)"
      R"("relay_endpoint":"{}","via_relay":false,"host_cert_sha256":"{}",)"
      R"("p2p":false,"p2p_local":false,"relay_family":null}}}}}})",
      tavren::protocol::to_string(host.address()), host.pin());
}

struct DemoOptions {
  long seconds = kDefaultSeconds;
  bool datagram_video = false;
  std::optional<std::string> video;
};

std::optional<long> positive_number(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value <= 0) return std::nullopt;
  return value;
}

std::optional<DemoOptions> demo_options(int argc, char** argv) {
  DemoOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--datagram-video") {
      options.datagram_video = true;
    } else if (arg == "--video" && i + 1 < argc) {
      // A folder opens as a file does, and then its reading throws.
      options.video = argv[++i];
      if (!std::filesystem::is_regular_file(*options.video)) return std::nullopt;
    } else if (arg == "--seconds" && i + 1 < argc) {
      const auto seconds = positive_number(argv[++i]);
      if (!seconds) return std::nullopt;
      options.seconds = *seconds;
    } else {
      return std::nullopt;
    }
  }
  if (options.datagram_video && options.video) return std::nullopt;
  return options;
}

tavren::testing::PatternHostOptions pattern_options(const DemoOptions& options) {
  tavren::testing::PatternHostOptions pattern;
  pattern.build = tavren::build_info::build_tag(tavren::build_info::build_info());
  // A loss the parity mostly rebuilds; a picture it cannot is followed by the next.
  if (options.datagram_video)
    pattern.datagram_video = tavren::testing::ChannelFaults{
        .loss = 0.05, .duplicate = 0.02, .reorder_window = 8, .seed = 1};
  return pattern;
}

// Blocks the stop signals in every thread started after it, so one sigtimedwait gets them.
sigset_t block_stop_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = demo_options(argc, argv);
  if (!options) {
    std::fputs("usage: tavren-demo-peers [--seconds N] [--datagram-video | --video FILE]\n",
               stderr);
    return 2;
  }
  const sigset_t signals = block_stop_signals();
  FakeMediaHostOptions host_options;
  if (options->video) {
    tavren::testing::RecordedHostOptions recorded;
    recorded.monitors = {tavren::testing::recorded_file(0, *options->video)};
    recorded.period = kVideoPeriod;
    if (recorded.monitors[0].packets.empty()) {
      std::fprintf(stderr, "tavren-demo-peers: no video packets in %s\n", options->video->c_str());
      return 1;
    }
    host_options.script = std::make_shared<RecordedHostScript>(std::move(recorded));
  } else {
    host_options.script = std::make_shared<PatternHostScript>(pattern_options(*options));
  }
  FakeMediaHost host(host_options);
  FakeBroker broker(FakeBroker::granting(demo_grant(host)));

  std::printf("broker %s\nroots %s\n", tavren::protocol::to_string(broker.address()).c_str(),
              FakeBroker::trusted_root().string().c_str());
  std::fflush(stdout);

  const timespec limit{options->seconds, 0};
  (void)sigtimedwait(&signals, nullptr, &limit);
  return 0;
}
