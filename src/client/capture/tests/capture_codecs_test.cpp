// The capture end to end with real codecs: the tavren-client program against a host that
// streams recorded video, each saved screen compared with the reference decoders' picture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <regex>
#include <sstream>

#include <fmt/format.h>

#include "client/tests/client_run.hpp"
#include "peers/fake_broker.hpp"
#include "peers/fake_media_host.hpp"
#include "peers/pattern_host_script.hpp"
#include "peers/recorded_host_script.hpp"
#include "support/media_fixtures.hpp"
#include "support/picture_reference.hpp"
#include "support/temp_dir.hpp"

namespace tavren::client {
namespace {

namespace fs = std::filesystem;
using tavren::testing::FakeBroker;
using tavren::testing::FakeMediaHost;
using tavren::testing::FakeMediaHostOptions;
using tavren::testing::RecordedHostOptions;
using tavren::testing::RecordedHostScript;
using ::testing::ElementsAre;

// A host streaming `monitors` behind a broker that grants a session on it.
struct RecordedDeployment {
  explicit RecordedDeployment(std::vector<tavren::testing::RecordedMonitor> monitors)
      : host([&] {
          FakeMediaHostOptions options;
          options.script =
              std::make_shared<RecordedHostScript>(RecordedHostOptions{std::move(monitors)});
          return options;
        }()),
        broker(FakeBroker::granting(testing::capture_grant_json(
            "codecs-3", protocol::to_string(host.address()), false, host.pin()))) {}

  FakeMediaHost host;
  FakeBroker broker;
};

class CaptureCodecs : public ::testing::Test {
 protected:
  CaptureCodecs() { env_ = testing::capture_environment(dir_); }

  testing::ClientRequest capture_request(const RecordedDeployment& deployment,
                                         const std::string& output) {
    return {{"capture", protocol::to_string(deployment.broker.address()), "acme", "-",
             "dev-desktop", (dir_ / output).string()},
            env_,
            dir_ / "work"};
  }

  // How far `pixels` are from the reference decoder's first picture of `fixture` (name.nv12
  // beside name.pkts) as BT.709 colours.
  static double off_first_reference(const std::optional<std::vector<uint8_t>>& pixels,
                                    const std::string& fixture, size_t width, size_t height) {
    if (!pixels) return std::numeric_limits<double>::infinity();
    const auto reference = tavren::testing::read_file_bytes(tavren::testing::fixture_path("video") /
                                                            (fixture + ".nv12"));
    return tavren::testing::worst_bt709_difference(*pixels, reference, width, height);
  }

  tavren::testing::TempDir dir_;
  std::map<std::string, std::string> env_;
};

TEST_F(CaptureCodecs, EachScreenSavesTheFirstPictureItsHostSent) {
  RecordedDeployment mixed({tavren::testing::recorded_pattern(0, 96, 54, 4),
                            tavren::testing::recorded_fixture(1, "av1_161x91.pkts")});
  RecordedDeployment h264({tavren::testing::recorded_fixture(0, "h264_high.pkts")});

  const auto runs = testing::run_clients(
      {capture_request(mixed, "mixed.png"), capture_request(h264, "h264.png")});

  EXPECT_EQ(runs[0].status, 0) << runs[0].err;
  EXPECT_THAT(testing::report_lines(runs[0].out),
              ElementsAre("media direct for session codecs-3", "frames captured; closing",
                          "saved monitor 0 to " + (dir_ / "mixed.png").string(),
                          "saved monitor 1 to " + (dir_ / "mixed.m1.png").string(),
                          "captured 2 monitor(s)"));
  EXPECT_EQ(runs[1].status, 0) << runs[1].err;
  EXPECT_THAT(
      testing::report_lines(runs[1].out),
      ElementsAre("media direct for session codecs-3", "frames captured; closing",
                  "saved monitor 0 to " + (dir_ / "h264.png").string(), "captured 1 monitor(s)"));
  const auto pictures = tavren::testing::read_pngs_independently(
      {dir_ / "mixed.png", dir_ / "mixed.m1.png", dir_ / "h264.png"}, dir_);
  ASSERT_TRUE(pictures[0].has_value());
  EXPECT_TRUE(*pictures[0] == tavren::testing::pattern_picture_rgba(0, 96, 54))
      << "RLE is lossless";
  // Within the rounding of the conversion; the next picture of either stream is far off.
  EXPECT_LE(off_first_reference(pictures[1], "av1_161x91", 161, 91), 0.75);
  EXPECT_LE(off_first_reference(pictures[2], "h264_high", 64, 64), 0.75);
}

}  // namespace
}  // namespace tavren::client
