// The capture end to end: the real tavren-client against a broker and a media host on
// loopback, directly and through a relay, and the ways a capture fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "client/capture/capture_run.hpp"
#include "client/tests/client_run.hpp"
#include "peers/fake_broker.hpp"
#include "peers/fake_media_host.hpp"
#include "peers/fake_relay.hpp"
#include "peers/fec_shard_sender.hpp"
#include "peers/pattern_host_script.hpp"
#include "support/picture_reference.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tavren::client {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavren::testing::BrokerAnswer;
using tavren::testing::FakeBroker;
using tavren::testing::FakeBrokerOptions;
using tavren::testing::FakeMediaHost;
using tavren::testing::FakeMediaHostOptions;
using tavren::testing::FakeRelay;
using tavren::testing::FakeRelayOptions;
using tavren::testing::PatternHostOptions;
using tavren::testing::PatternHostScript;
using ::testing::ElementsAre;

// The file holds one of the host's pictures of that monitor, whole, as a PNG reader other
// than the writer's own library reads it.
void expect_host_picture(const fs::path& path, uint32_t width, uint32_t height,
                         const tavren::testing::TempDir& dir) {
  const auto rgba = tavren::testing::read_png_independently(path, dir);
  ASSERT_TRUE(rgba.has_value() && !rgba->empty()) << path;
  const uint8_t n = (*rgba)[0];  // red is the picture's number
  EXPECT_TRUE(*rgba == tavren::testing::pattern_picture_rgba(n, width, height)) << path;
}

bool said_bye(const FakeBroker& broker) {
  const auto requests = broker.requests();
  if (requests.size() != 3) return false;
  const std::string last(requests.back().begin() + 4, requests.back().end());
  return last.find("Bye") != std::string::npos;
}

class CaptureAcceptance : public ::testing::Test {
 protected:
  CaptureAcceptance() { env_ = testing::capture_environment(dir_); }

  testing::ClientRequest capture_request(const FakeBroker& broker, const std::string& output) {
    return {{"capture", protocol::to_string(broker.address()), "acme", "-", "dev-desktop",
             (dir_ / output).string()},
            env_,
            dir_ / "work"};
  }

  void expect_two_screens(const testing::ClientRun& run, const FakeBroker& broker,
                          const std::string& route, const std::string& stem) {
    EXPECT_EQ(run.status, 0) << run.err;
    const fs::path first = dir_ / (stem + ".png");
    const fs::path second = dir_ / (stem + ".m1.png");
    EXPECT_THAT(testing::report_lines(run.out),
                ElementsAre("media " + route + " for session capture-7", "frames captured; closing",
                            "saved monitor 0 to " + first.string(),
                            "saved monitor 1 to " + second.string(), "captured 2 monitor(s)"));
    expect_host_picture(first, 320, 180, dir_);
    expect_host_picture(second, 256, 144, dir_);
    EXPECT_TRUE(said_bye(broker));
    const auto requests = broker.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(std::string(requests[0].begin(), requests[0].end()).find("secret-cred"),
              std::string::npos);
  }

  tavren::testing::TempDir dir_;
  std::map<std::string, std::string> env_;
};

// A host behind its broker, reached directly (pinned) or through a relay.
class RoutedHost {
 public:
  RoutedHost(bool via_relay, PatternHostOptions pattern) {
    auto script = std::make_shared<PatternHostScript>(std::move(pattern));
    std::string grant;
    if (via_relay) {
      FakeRelayOptions options;
      options.script = script;
      relay_ = std::make_unique<FakeRelay>(options);
      grant = testing::capture_grant_json("capture-7", protocol::to_string(relay_->address()), true,
                                          std::nullopt);
    } else {
      FakeMediaHostOptions options;
      options.script = script;
      host_ = std::make_unique<FakeMediaHost>(options);
      grant = testing::capture_grant_json("capture-7", protocol::to_string(host_->address()), false,
                                          host_->pin());
    }
    broker_ = std::make_unique<FakeBroker>(FakeBroker::granting(grant));
  }
  const FakeBroker& broker() const { return *broker_; }
  const FakeRelay* relay() const { return relay_.get(); }

 private:
  std::unique_ptr<FakeMediaHost> host_;
  std::unique_ptr<FakeRelay> relay_;
  std::unique_ptr<FakeBroker> broker_;
};

// Each way the pictures come: on the media stream or as datagrams with FEC that the channel
// loses some of (the parity rebuilds them, or a later picture stands in), directly and
// through a relay.
TEST_F(CaptureAcceptance, SavesEveryScreenOnTheStreamAndAsDatagramsDirectlyAndThroughARelay) {
  const tavren::testing::ChannelFaults lossy{
      .loss = 0.05, .duplicate = 0.02, .reorder_window = 8, .seed = 3};
  struct Route {
    std::string stem;
    bool via_relay;
    std::optional<tavren::testing::ChannelFaults> datagram_video;
  };
  const std::vector<Route> routes = {{"shot", false, std::nullopt},
                                     {"relayed", true, std::nullopt},
                                     {"shards", false, lossy},
                                     {"relayed-shards", true, lossy}};
  std::vector<std::unique_ptr<RoutedHost>> hosts;
  std::vector<testing::ClientRequest> requests;
  for (const auto& route : routes) {
    PatternHostOptions pattern;
    pattern.datagram_video = route.datagram_video;
    hosts.push_back(std::make_unique<RoutedHost>(route.via_relay, pattern));
    requests.push_back(capture_request(hosts.back()->broker(), route.stem + ".png"));
  }

  const auto runs = testing::run_clients(requests);
  for (size_t r = 0; r < routes.size(); ++r) {
    SCOPED_TRACE(routes[r].stem);
    const auto& route = routes[r];
    expect_two_screens(runs[r], hosts[r]->broker(), route.via_relay ? "via relay" : "direct",
                       route.stem);
    if (const FakeRelay* relay = hosts[r]->relay()) {
      ASSERT_EQ(relay->hellos().size(), 1u);
      EXPECT_EQ(relay->hellos()[0].session, "capture-7");
    }
  }
}

// The burst count is the program's, read where the capture starts, and reaches every screen.
TEST_F(CaptureAcceptance, TheBurstSettingSavesNumberedPicturesOfEachScreen) {
  FakeMediaHostOptions host_options;
  host_options.script = std::make_shared<PatternHostScript>();
  FakeMediaHost host(host_options);
  FakeBroker broker(FakeBroker::granting(testing::capture_grant_json(
      "capture-7", protocol::to_string(host.address()), false, host.pin())));
  auto request = capture_request(broker, "burst.png");
  request.environment["TAVREN_CAPTURE_FRAMES"] = "+1";

  const auto runs = testing::run_clients({request});
  EXPECT_EQ(runs[0].status, 0) << runs[0].err;
  expect_host_picture(dir_ / "burst.f01.png", 320, 180, dir_);
  expect_host_picture(dir_ / "burst.m1.f01.png", 256, 144, dir_);
  EXPECT_FALSE(fs::exists(dir_ / "burst.f02.png"));
  EXPECT_THAT(
      testing::report_lines(runs[0].out),
      ::testing::Contains(::testing::StartsWith("burst: monitor 1 frame #1 (256x144) -> ")));
}

TEST_F(CaptureAcceptance, BrokerRefusalsAndUntrustedDeploymentsSayWhy) {
  FakeBrokerOptions refusing;
  refusing.answers = {
      BrokerAnswer::reply(tavren::testing::error_reply("AuthFailed", "unknown credential"))};
  FakeBroker refuser(refusing);
  FakeBrokerOptions foreign = FakeBroker::granting();
  foreign.foreign_certificate = true;
  FakeBroker stranger(foreign);
  FakeBrokerOptions deskless;
  deskless.answers = {
      BrokerAnswer::reply(tavren::testing::authenticated_reply("client-7", "acme")),
      BrokerAnswer::reply(tavren::testing::error_reply("UnknownDesktop", "no such desktop"))};
  FakeBroker no_desktop(deskless);

  const auto runs =
      testing::run_clients({capture_request(refuser, "a.png"), capture_request(stranger, "b.png"),
                            capture_request(no_desktop, "c.png")});
  EXPECT_EQ(runs[0].status, 1);
  EXPECT_EQ(runs[0].err,
            "Error: broker connect/auth failed: authentication failed: unknown credential\n");
  EXPECT_EQ(runs[2].status, 1);
  EXPECT_EQ(runs[2].err,
            "Error: session request failed: session refused (UnknownDesktop): no such desktop\n");
  EXPECT_EQ(runs[1].status, 1);
  EXPECT_THAT(runs[1].err, ::testing::StartsWith("Error: broker connect/auth failed: "));
  EXPECT_THAT(runs[1].err,
              ::testing::HasSubstr(
                  "UnknownIssuer. This computer does not trust the authority that signed that "
                  "certificate. Add the deployment in Tavren (Settings, Deployments) or run "
                  "`tavren --trust https://<portal>`, or `tavren --trust-file <ca.pem>` for a "
                  "root you have as a file, then connect again.\n"));
  for (const auto& run : runs)
    EXPECT_TRUE(testing::report_lines(run.out).empty()) << run.out;
  EXPECT_FALSE(fs::exists(dir_ / "a.png"));
}

TEST_F(CaptureAcceptance, AScreenThatCannotBeSavedEndsTheRunWithItsLine) {
  FakeMediaHostOptions host_options;
  host_options.script = std::make_shared<PatternHostScript>();
  FakeMediaHost host(host_options);
  FakeBroker broker(FakeBroker::granting(testing::capture_grant_json(
      "capture-7", protocol::to_string(host.address()), false, host.pin())));

  const auto runs = testing::run_clients({capture_request(broker, "missing/shot.png")});
  EXPECT_EQ(runs[0].status, 1);
  EXPECT_THAT(runs[0].err, ::testing::StartsWith("Error: png save failed: "));
  std::vector<std::string> lines = testing::report_lines(runs[0].out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "media direct for session capture-7");
  // The failed save ended the run, not its limit (that says "media client window elapsed
  // without a frame"), however long a loaded machine took.
  EXPECT_EQ(lines.back(), "frames captured; closing");
  EXPECT_THAT(lines, ::testing::Contains(::testing::StartsWith("png save failed: ")));
  EXPECT_TRUE(said_bye(broker));
}

// In this process with a short limit: the binary would wait its full 20 seconds.
TEST(CaptureSilentHost, EndsAfterTheLimitAndStillReleases) {
  tavren::testing::ScopedEnv env;
  env.set("TAVREN_TLS_ROOTS", FakeBroker::trusted_root().string());
  PatternHostOptions silent;
  silent.send_frames = false;
  FakeMediaHostOptions host_options;
  host_options.script = std::make_shared<PatternHostScript>(silent);
  FakeMediaHost host(host_options);
  FakeBroker broker(FakeBroker::granting(testing::capture_grant_json(
      "capture-7", protocol::to_string(host.address()), false, host.pin())));

  CaptureServices services = real_capture_services();
  std::vector<std::string> lines;
  services.print = [&lines](std::string_view line) { lines.emplace_back(line); };
  services.times.limit = 1500ms;
  CaptureRequest request{{broker.address(), "acme", "c", "dev-desktop"}, "/nonexistent/out.png"};

  // Two threads, as the viewer runs a capture: the session's end joins its decode thread.
  asio::io_context io(2);
  auto work = asio::make_work_guard(io);
  auto first = std::async(std::launch::async, [&io] { io.run(); });
  auto second = std::async(std::launch::async, [&io] { io.run(); });
  auto done = asio::co_spawn(io, capture_run(request, services), asio::use_future);
  const bool finished = done.wait_for(30s) == std::future_status::ready;
  work.reset();
  if (!finished) io.stop();
  // Once the run is over nothing of it is left pending, so the runtime runs out of work.
  const bool ran_out = first.wait_for(30s) == std::future_status::ready &&
                       second.wait_for(30s) == std::future_status::ready;
  if (!ran_out) io.stop();
  first.wait();
  second.wait();
  ASSERT_TRUE(finished);
  EXPECT_TRUE(ran_out) << "the capture left work pending on its runtime";
  EXPECT_THAT(done.get(), tavren::testing::HasError(
                              "connected but captured no frame \u2014 did the host stream?"));
  EXPECT_THAT(lines, ElementsAre("media direct for session capture-7",
                                 "media client window elapsed without a frame"));
  EXPECT_TRUE(said_bye(broker));
  // The session said goodbye to the host rather than vanish.
  ASSERT_TRUE(host.record().wait_for(2));
  const auto messages = host.record().messages();
  EXPECT_TRUE(std::holds_alternative<protocol::ClientToMediaHost::Bye>(messages.back().message));
}

}  // namespace
}  // namespace tavren::client
