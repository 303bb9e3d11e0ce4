// The demo's deployment on loopback: a broker that grants one desktop and the media host
// behind it, showing a moving test picture on two monitors. It prints where the broker
// listens and the root to trust, then serves until it is told to stop (SIGINT or SIGTERM)
// or its time is up.
//
//   tavren-demo-peers [--seconds N]
//     broker 127.0.0.1:40123
//     roots /tmp/.../broker-root.pem

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "build_info/build_info.hpp"
#include "peers/fake_broker.hpp"
#include "peers/fake_media_host.hpp"
#include "peers/pattern_host_script.hpp"

namespace {

using tavren::testing::FakeBroker;
using tavren::testing::FakeMediaHost;
using tavren::testing::FakeMediaHostOptions;
using tavren::testing::PatternHostScript;

constexpr long kDefaultSeconds = 120;

// A direct grant to the host, verified by its certificate pin.
std::string demo_grant(const FakeMediaHost& host) {
  return fmt::format(
      R"({{"session":"demo-session","host":"demo-host","desktop":"demo-desktop",)"
      R"("expires_at_unix_ms":1906502400000,"handoff":{{"Native":{{"media_token":"demo-token",)"
      R"("relay_endpoint":"{}","via_relay":false,"host_cert_sha256":"{}",)"
      R"("p2p":false,"p2p_local":false,"relay_family":null}}}}}})",
      tavren::protocol::to_string(host.address()), host.pin());
}

long serve_seconds(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--seconds") {
    char* end = nullptr;
    const long value = std::strtol(argv[2], &end, 10);
    if (end != argv[2] && *end == '\0' && value > 0) return value;
  }
  return argc == 1 ? kDefaultSeconds : -1;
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
  const long seconds = serve_seconds(argc, argv);
  if (seconds < 0) {
    std::fputs("usage: tavren-demo-peers [--seconds N]\n", stderr);
    return 2;
  }
  const sigset_t signals = block_stop_signals();

  tavren::testing::PatternHostOptions pattern;
  pattern.build = tavren::build_info::build_tag(tavren::build_info::build_info());
  FakeMediaHostOptions host_options;
  host_options.script = std::make_shared<PatternHostScript>(std::move(pattern));
  FakeMediaHost host(host_options);
  FakeBroker broker(FakeBroker::granting(demo_grant(host)));

  std::printf("broker %s\nroots %s\n", tavren::protocol::to_string(broker.address()).c_str(),
              FakeBroker::trusted_root().string().c_str());
  std::fflush(stdout);

  const timespec limit{seconds, 0};
  (void)sigtimedwait(&signals, nullptr, &limit);
  return 0;
}
