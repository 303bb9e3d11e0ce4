/*
 * Runs encoded packets through the window and capture decode paths and checks what each leaves
 * behind: the newest picture and the figures for a window, files, printed lines and shared results
 * for a capture. Most packets come from rle_picture, so a real encode and decode takes place
 * without any fixture file. In the capture tests one CaptureRun holds the folder, the results and
 * the lines, while each monitor has its own sink state and decoders. The closing tests check the
 * helpers that name the files and read the burst length.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "decode_fixtures.hpp"
#include "env/log.hpp"
#include "media/decode/capture_frame_sink.hpp"
#include "media/decode/capture_paths.hpp"
#include "media/decode/capture_sink.hpp"
#include "media/decode/rle_codec.hpp"
#include "media/decode/window_sink.hpp"
#include "platform/native_path.hpp"
#include "support/temp_dir.hpp"

namespace tavren::media {
namespace {

using protocol::VideoCodec;
using testing::packet_of;

// Every byte of the 2x2 Bgra8 picture is the given value, so the raw picture is 2 * 2 * 4 = 16
// bytes, the size the capture lines print.
protocol::EncodedPacket rle_picture(uint8_t value, uint64_t pts, uint16_t monitor = 0) {
  auto packet = rle_encode(
      {}, CpuFrame{std::vector<uint8_t>(2 * 2 * 4, value), pts, 2, 2, PixelFormat::Bgra8});
  packet.monitor_id = monitor;
  // The window test expects the first of these, 100, back as its Capture sample for each decoded
  // picture.
  packet.timings = {100, 200, 300};
  return packet;
}

// Both pictures are decoded before either is taken, so the second replaces the first and only pts
// 20 is left. The statistics still count both, because they follow what was received and decoded,
// not what was picked up.
TEST(WindowSink, TheMapKeepsOnlyTheNewestPictureOfEachMonitor) {
  auto map = std::make_shared<FrameMap>();
  auto statistics = std::make_shared<StatisticsRings>();
  MonitorDecoders decoders;
  WindowSinkState sink{map, statistics, 1};
  EXPECT_TRUE(decode_for_window(decoders, sink, rle_picture(1, 10, 1)));
  EXPECT_TRUE(decode_for_window(decoders, sink, rle_picture(2, 20, 1)));

  EXPECT_EQ(map->monitors(), std::vector<uint16_t>{1});
  const auto frame = map->take(1);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(std::get<CpuFrame>(*frame).pts_ms, 20u);
  EXPECT_FALSE(map->take(1).has_value()) << "taking leaves the entry empty";
  EXPECT_EQ(statistics->decoded_frames.load(), 2u);
  // Received bytes are the encoded size. The packets differ only in value, pts and monitor, none
  // of which changes their length, so one fresh packet doubled gives the sum.
  EXPECT_EQ(statistics->received_bytes.load(), 2 * rle_picture(1, 0).data.size());
  EXPECT_EQ(statistics->samples(StatisticsRings::Capture), (std::vector<uint32_t>{100, 100}));
  // This sink reads the real clock, so only the number of samples can be checked; the test with a
  // replaced clock checks a duration.
  EXPECT_EQ(statistics->samples(StatisticsRings::Decode).size(), 2u);
}

// The window is told of each picture as it lands, and of nothing once it stopped listening.
TEST(WindowSink, EachPictureInTheMapIsToldToItsListener) {
  auto map = std::make_shared<FrameMap>();
  int told = 0;
  // The listener queries the map from inside the call, so the map has to be usable at the moment
  // it tells.
  map->set_listener([&] {
    EXPECT_TRUE(map->has_frame(0)) << "told after the picture is in place";
    ++told;
  });
  MonitorDecoders decoders;
  WindowSinkState sink{map, nullptr, 0};
  EXPECT_TRUE(decode_for_window(decoders, sink, rle_picture(1, 10)));
  EXPECT_TRUE(decode_for_window(decoders, sink, rle_picture(2, 20)));
  EXPECT_EQ(told, 2);
  (void)map->take(0);
  EXPECT_EQ(told, 2) << "taking tells nothing";
  map->set_listener(nullptr);
  // Clearing the listener must not disturb the decode itself, which still succeeds.
  EXPECT_TRUE(decode_for_window(decoders, sink, rle_picture(3, 30)));
  EXPECT_EQ(told, 2);
}

// The replaced clock makes the duration exact: one read before the decode gives 0, one after it
// gives 1500 us, and the difference is the sample. Another read of the clock between them would
// change the sample as well as the count.
TEST(WindowSink, TheDecodeIsTimedOnTheSinksClock) {
  auto statistics = std::make_shared<StatisticsRings>();
  MonitorDecoders decoders;
  // With no map the picture has nowhere to go, yet it is still decoded and timed.
  WindowSinkState sink{nullptr, statistics, 0};
  // The counter is shared, so a copy of the clock function still counts in the same place the test
  // reads.
  auto reads = std::make_shared<int>(0);
  sink.now = [reads] {  // each read 1.5 ms after the one before
    return std::chrono::steady_clock::time_point{} + std::chrono::microseconds(1500 * (*reads)++);
  };
  EXPECT_TRUE(decode_for_window(decoders, sink, rle_picture(1, 10)));
  EXPECT_EQ(*reads, 2);
  EXPECT_EQ(statistics->samples(StatisticsRings::Decode), (std::vector<uint32_t>{1500}));
}

// Three bytes are too few for a Qoi picture, so the decode fails. Byte count, size and codec are
// still recorded, since they come from the packet: 640x480 is what it claims, not something
// decoded. The decoded count and the Total timing need a picture and stay empty.
TEST(WindowSink, APacketWithoutPictureIsCountedButNotTimed) {
  auto map = std::make_shared<FrameMap>();
  auto statistics = std::make_shared<StatisticsRings>();
  MonitorDecoders decoders;
  WindowSinkState sink{map, statistics, 0};
  EXPECT_FALSE(
      decode_for_window(decoders, sink, packet_of(VideoCodec::Qoi, 640, 480, {'q', 0, 0})));
  EXPECT_EQ(statistics->received_bytes.load(), 3u);
  EXPECT_EQ(statistics->latest_picture(),
            (StatisticsRings::LatestPicture{640, 480, VideoCodec::Qoi}));
  EXPECT_EQ(statistics->decoded_frames.load(), 0u);
  EXPECT_TRUE(statistics->samples(StatisticsRings::Total).empty());
  EXPECT_TRUE(map->monitors().empty());

  WindowSinkState bare{nullptr, nullptr, 0};  // without map and record the picture is dropped
  EXPECT_TRUE(decode_for_window(decoders, bare, rle_picture(1, 0)));
}

// All monitors made from one run share its results and append to the same list of lines, so the
// list shows the order across monitors.
struct CaptureRun {
  tavren::testing::TempDir dir;
  std::shared_ptr<CaptureResults> results = std::make_shared<CaptureResults>();
  std::vector<std::string> lines;

  // The path is the one for monitor 0; other monitors get their name derived from it, so id 1 with
  // cap.png saves to cap.m1.png. A burst of 0 writes no numbered files.
  CaptureSinkState monitor(uint16_t id, uint64_t burst, const std::filesystem::path& path) {
    CaptureSinkState sink = new_capture_monitor(path, id, burst, results);
    // The callback keeps a pointer to this run, so the run must stay in place and outlive the
    // sinks it made.
    sink.print = [this](std::string_view line) { lines.emplace_back(line); };
    return sink;
  }
};

// With a burst of 3, the first picture is written twice, to its burst file and then to the capture
// path, the next two only to burst files, and the fourth nowhere. That makes four lines for each
// monitor.
TEST(CaptureSink, BurstAndCaptureFilesInTheirOrder) {
  CaptureRun run;
  const auto cap = run.dir / "cap.png";
  auto first = run.monitor(0, 3, cap);
  auto second = run.monitor(1, 3, cap);
  MonitorDecoders decoders0, decoders1;
  for (uint64_t i = 1; i <= 4; ++i) {
    EXPECT_TRUE(decode_for_capture(decoders0, first, rle_picture(uint8_t(i), i)).has_value());
  }
  for (uint64_t i = 1; i <= 4; ++i) {
    EXPECT_TRUE(decode_for_capture(decoders1, second, rle_picture(uint8_t(i), i, 1)).has_value());
  }
  const auto at = [&](const char* name) { return platform::path_text(run.dir / name); };
  EXPECT_EQ(run.lines, (std::vector<std::string>{
                           "burst: monitor 0 frame #1 (2x2) -> " + at("cap.f01.png"),
                           "captured monitor 0 frame #1 (2x2, 16 bytes) -> " + at("cap.png"),
                           "burst: monitor 0 frame #2 (2x2) -> " + at("cap.f02.png"),
                           "burst: monitor 0 frame #3 (2x2) -> " + at("cap.f03.png"),
                           "burst: monitor 1 frame #1 (2x2) -> " + at("cap.m1.f01.png"),
                           "captured monitor 1 frame #1 (2x2, 16 bytes) -> " + at("cap.m1.png"),
                           "burst: monitor 1 frame #2 (2x2) -> " + at("cap.m1.f02.png"),
                           "burst: monitor 1 frame #3 (2x2) -> " + at("cap.m1.f03.png"),
                       }));
  for (const char* name :
       {"cap.png", "cap.f01.png", "cap.f03.png", "cap.m1.png", "cap.m1.f03.png"}) {
    EXPECT_TRUE(std::filesystem::exists(run.dir / name)) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(run.dir / "cap.f04.png"));
  EXPECT_TRUE(run.results->saved());
  // The results hold the path really written, so monitor 1 appears with its derived name.
  EXPECT_EQ(run.results->saved_captures(),
            (std::vector<CaptureResults::SavedCapture>{{0, cap}, {1, run.dir / "cap.m1.png"}}));
  // A wait of 0 ms only polls. Both monitors have saved by now, yet the first poll uses up the
  // single permit and the second finds none.
  EXPECT_TRUE(run.results->notification().wait_for(std::chrono::milliseconds(0)));
  EXPECT_FALSE(run.results->notification().wait_for(std::chrono::milliseconds(0)))
      << "one permit however often it was notified";
}

// The capture run must hear of a failed write at once rather than wait for a picture.
TEST(CaptureSink, AFailedCaptureWriteEndsTheRunWithItsLine) {
  CaptureRun run;
  // The folder is never created, so the file cannot be opened.
  const auto cap = run.dir / "no-such-folder" / "cap.png";
  auto sink = run.monitor(0, 0, cap);
  MonitorDecoders decoders;
  // The picture is returned although its save failed; the failure travels through the results and
  // the printed line instead.
  EXPECT_TRUE(decode_for_capture(decoders, sink, rle_picture(1, 1)).has_value());
  const std::string line =
      "png save failed: cannot create " + platform::path_text(cap) + ": No such file or directory";
  EXPECT_EQ(run.lines, std::vector<std::string>{line});
  EXPECT_TRUE(run.results->notification().wait_for(std::chrono::milliseconds(0)));
  EXPECT_EQ(run.results->save_failure(), line);
  EXPECT_FALSE(run.results->saved());

  EXPECT_TRUE(decode_for_capture(decoders, sink, rle_picture(1, 2)).has_value());
  EXPECT_EQ(run.lines.size(), 1u) << "only the first picture goes to the capture path";
}

// Only the burst file is blocked, so the capture beside it still succeeds. The burst failure is
// not kept as a save failure, which is what would end the run.
TEST(CaptureSink, ABurstWriteFailureIsPrintedAndTheCaptureGoesOn) {
  CaptureRun run;
  auto sink = run.monitor(0, 1, run.dir / "cap.png");
  std::filesystem::create_directory(run.dir / "cap.f01.png");  // a folder in the burst file's place
  MonitorDecoders decoders;
  EXPECT_TRUE(decode_for_capture(decoders, sink, rle_picture(1, 1)).has_value());
  ASSERT_EQ(run.lines.size(), 2u);
  EXPECT_THAT(run.lines[0],
              ::testing::StartsWith("burst: monitor 0 frame #1 failed: cannot create "));
  EXPECT_THAT(run.lines[1], ::testing::StartsWith("captured monitor 0 frame #1 "));
  EXPECT_FALSE(run.results->save_failure().has_value());
}

// Windows takes narrow file names in the ANSI code page: a folder named outside it must
// still receive the capture and its burst, under the name the lines print.
TEST(CaptureSink, AFolderNamedOutsideTheCodePageReceivesTheFiles) {
  CaptureRun run;
  // No single ANSI code page holds all of these characters, and the last one lies outside the
  // 16-bit range, so it takes two UTF-16 units on Windows.
  const std::string folder = "Aufnahmen \u00e4 \u753b\u9762 \U0001F5BC";
  const auto dir = run.dir.path() / platform::path_from_text(folder);
  ASSERT_TRUE(std::filesystem::create_directory(dir));
  auto sink = run.monitor(0, 1, dir / "cap.png");
  MonitorDecoders decoders;
  EXPECT_TRUE(decode_for_capture(decoders, sink, rle_picture(1, 1)).has_value());
  // The preferred separator is a wide character on Windows, so it is narrowed before it joins the
  // expected text.
  const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));
  ASSERT_EQ(run.lines.size(), 2u);
  EXPECT_THAT(run.lines[0], ::testing::EndsWith(" -> " + platform::path_text(run.dir.path()) +
                                                separator + folder + separator + "cap.f01.png"));
  EXPECT_THAT(run.lines[1], ::testing::EndsWith(folder + separator + "cap.png"));
  for (const char* name : {"cap.png", "cap.f01.png"})
    EXPECT_GT(std::filesystem::file_size(dir / name), 0u) << name;
}

// Answers any packet with a GpuFrame without needing a graphics device, so the capture path meets
// a picture that has no bytes in memory.
class GpuOnlyDecoder : public AvcodecDecoder {
 public:
  bool hardware() const override { return true; }
  std::optional<std::string> vendor() const override { return std::nullopt; }
  MaybeFrame decode(const protocol::EncodedPacket&) override {
    return DecodedFrame(GpuFrame{7, 0, 2, 2, 1, PixelFormat::Nv12});
  }
};

// Two monitors with two pictures each meet four refusals but print one line, because the warned
// flag lives in the results they share. The run is notified as well, so it need not wait for a
// picture that cannot be saved.
TEST(CaptureSink, AZeroCopyPictureIsRefusedOnceForAllMonitors) {
  CaptureRun run;
  auto open = [](VideoCodec) -> Result<std::unique_ptr<AvcodecDecoder>> {
    return std::unique_ptr<AvcodecDecoder>(std::make_unique<GpuOnlyDecoder>());
  };
  MonitorDecoders decoders0(open), decoders1(open);
  auto first = run.monitor(0, 0, run.dir / "cap.png");
  auto second = run.monitor(1, 0, run.dir / "cap.png");
  for (int i = 0; i < 2; ++i) {
    const auto a = decode_for_capture(decoders0, first, packet_of(VideoCodec::H264, 2, 2, {1}));
    const auto b = decode_for_capture(decoders1, second, packet_of(VideoCodec::H264, 2, 2, {1}));
    EXPECT_TRUE(a.has_value() && std::holds_alternative<GpuFrame>(*a));
    EXPECT_TRUE(b.has_value());
  }
  EXPECT_EQ(run.lines,
            std::vector<std::string>{
                "cannot capture a frame on the zero-copy path; re-run without TAVREN_ZEROCOPY"});
  EXPECT_TRUE(run.results->zero_copy_warned());
  EXPECT_TRUE(run.results->notification().wait_for(std::chrono::milliseconds(0)));
  // A refused picture does not use up a frame number.
  EXPECT_EQ(first.count, 0u);
  EXPECT_FALSE(std::filesystem::exists(run.dir / "cap.png"));
}

// Monitor 0 opens silently and monitor 1 is logged with its id. The log capture starts first, so
// an event for monitor 0 would be seen.
TEST(WindowSink, OnlyAnotherMonitorThanTheFirstIsAnnounced) {
  log::Capture capture;
  const auto map = std::make_shared<FrameMap>();
  EXPECT_EQ(new_window_monitor(map, nullptr, 0).monitor_id, 0u);
  EXPECT_TRUE(capture.events().empty());
  EXPECT_EQ(new_window_monitor(map, nullptr, 1).frame_map, map);
  const auto opened = capture.with_message(
      "session: the host is streaming another monitor; opening a window for it");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].target, "vesk_client");
  EXPECT_EQ(opened[0].field("monitor_id"), "1");
}

// The sink is given only an id and that monitor's decoders, so it must keep the frame counts apart
// itself. With pictures of two monitors interleaved and a burst of 2, a shared count would leave
// some of the expected files unwritten.
TEST(CaptureSink, EachScreenSavesBesideTheTargetWithItsBurst) {
  tavren::testing::TempDir dir;
  CaptureTarget target{dir / "cap.png", 2};
  auto sink = capture_frame_sink(target);
  MonitorDecoders decoders[2];
  for (uint8_t n = 1; n <= 3; ++n) {
    for (uint16_t id : {0, 1})
      ASSERT_TRUE(sink->decode(id, decoders[id], rle_picture(n, n, id)));
  }
  for (const char* name :
       {"cap.png", "cap.f01.png", "cap.f02.png", "cap.m1.png", "cap.m1.f01.png", "cap.m1.f02.png"})
    EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
  EXPECT_FALSE(std::filesystem::exists(dir / "cap.f03.png"));
  EXPECT_EQ(target.results->saved_captures().size(), 2u);
}

// The monitor goes before the last extension only, so x.tar.gz becomes x.tar.m1.gz, and a dot in a
// folder name does not count. Monitor 0 keeps the path unchanged.
TEST(CapturePaths, MonitorAndBurstNames) {
  struct Case {
    std::filesystem::path path;
    uint16_t monitor;
    std::filesystem::path expected;
  };
  for (const Case& c :
       {Case{"out.png", 0, "out.png"}, Case{"out.png", 2, "out.m2.png"}, Case{"out", 2, "out.m2"},
        Case{"/tmp/a.b/shot.png", 65535, "/tmp/a.b/shot.m65535.png"},
        Case{"x.tar.gz", 1, "x.tar.m1.gz"}}) {
    EXPECT_EQ(capture_path_for_monitor(c.path, c.monitor), c.expected) << c.path;
  }
  // Burst numbers have at least two digits and grow when needed, as 100 shows. A name without
  // extension gains .png here, while the monitor name above leaves it bare.
  EXPECT_EQ(burst_path("shot.png", 1), "shot.f01.png");
  EXPECT_EQ(burst_path("shot.m1.png", 1), "shot.m1.f01.png");
  EXPECT_EQ(burst_path("shot", 7), "shot.f07.png");
  EXPECT_EQ(burst_path("shot.png", 100), "shot.f100.png");
}

// Whatever is not wholly a decimal number counts as 0, which means no burst; one leading plus is
// accepted, a space is not. The largest 64-bit value passes, and one more gives 0 rather than
// wrapping or stopping at the limit.
TEST(CapturePaths, CaptureFramesSetting) {
  struct Case {
    std::optional<std::string_view> value;
    uint64_t frames;
  };
  for (const Case& c :
       {Case{"3", 3}, Case{"+3", 3}, Case{"-3", 0}, Case{"3x", 0}, Case{"", 0}, Case{"+", 0},
        Case{std::nullopt, 0}, Case{" 3", 0}, Case{"18446744073709551615", UINT64_MAX},
        Case{"18446744073709551616", 0}}) {
    EXPECT_EQ(parse_capture_frames(c.value), c.frames) << c.value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace tavren::media
