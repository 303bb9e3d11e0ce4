/*
 * Follows the viewer's statistics from raw samples to the text of the overlay. StatisticsRings
 * collects stage timings and running counts, summarize_latency reduces the timings to medians and
 * a 95th percentile, and the sampler turns the counts into rates over the time since its last
 * sample. The overlay tests then feed hand-made samples to the formatters and compare whole lines.
 * Times are passed in as values, so nothing waits for a real clock.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "client/overlay_lines.hpp"
#include "client/statistics_sampler.hpp"
#include "media/link_stats.hpp"

namespace tavren::client {
namespace {

using namespace std::chrono_literals;
using media::AudioFigures;
using protocol::StageTimings;
using protocol::VideoCodec;

TEST(SamplePercentile, NearestRank) {
  struct Case {
    std::vector<uint32_t> samples;
    uint32_t median;
    uint32_t p95;
  };
  std::vector<uint32_t> twenty;
  for (uint32_t i = 1; i <= 20; ++i)
    twenty.push_back(i);
  // The rank is ceil(p * n) - 1 in sorted order, and no samples give 0. The three unsorted values
  // show that sorting is done inside: the median has index ceil(1.5) - 1 = 1, which is 5000.
  const std::vector<Case> cases{
      {{}, 0, 0},       {{7}, 7, 7}, {{5000, 1000, 9000}, 5000, 9000},
      {{4, 1}, 1, 4},    // ceil(0.5 * 2) - 1 = 0
      {twenty, 10, 19},  // ceil(0.95 * 20) - 1 = 18
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sample_percentile(c.samples, 0.5), c.median) << c.samples.size();
    EXPECT_EQ(sample_percentile(c.samples, 0.95), c.p95) << c.samples.size();
  }
}

TEST(StatisticsRings, TheSixHundredAndFirstSampleOverwritesTheFirst) {
  StatisticsRings rings;
  rings.record_decode_timing(StageTimings{1'000'000, 0, 0}, 0, 0, 0);  // soon overwritten
  // These 599 and the one before fill the ring's 600 places, so the large first sample is still
  // the maximum. One more sample replaces it and the maximum falls to 20.
  for (int i = 0; i < 599; ++i)
    rings.record_decode_timing(StageTimings{10, 0, 0}, 0, 0, 0);
  auto samples = rings.samples(Stage::Capture);
  EXPECT_EQ(samples.size(), 600u);
  EXPECT_EQ(sample_percentile(samples, 1.0), 1'000'000u);
  rings.record_decode_timing(StageTimings{20, 0, 0}, 0, 0, 0);
  samples = rings.samples(Stage::Capture);
  EXPECT_EQ(samples.size(), 600u);
  EXPECT_EQ(sample_percentile(samples, 1.0), 20u);
}

TEST(StatisticsRings, RecordsEveryStageWithTheNetworkAndPresentRules) {
  StatisticsRings rings;
  EXPECT_EQ(summarize_latency(rings), LatencySummary{});
  rings.set_round_trip_us(8000);
  rings.record_decode_timing(StageTimings{100, 200, 300}, 0, 400, 700);
  const LatencySummary summary = summarize_latency(rings);
  // The network share is half the round trip, 8000 / 2 = 4000. The total adds up the others: 100 +
  // 200 + 300 + 4000 + 0 + 400 + 700 = 5700.
  EXPECT_EQ(summary.median, (std::array<uint32_t, 8>{100, 200, 300, 4000, 0, 400, 700, 5700}));
  EXPECT_EQ(summary.total_p95, 5700u);

  // A present time of 0 stands for the last one given.
  rings.record_decode_timing(StageTimings{100, 200, 300}, 0, 400, 0);
  EXPECT_EQ(rings.samples(Stage::Present), (std::vector<uint32_t>{700, 700}));
}

TEST(StatisticsRings, TotalSaturates) {
  StatisticsRings rings;
  // Two of these exceed 32 bits. Plain addition would wrap round to the maximum less 11, so the
  // sum has to stop at the maximum.
  const uint32_t big = std::numeric_limits<uint32_t>::max() - 5;
  rings.record_decode_timing(StageTimings{big, big, 0}, 0, 0, 0);
  EXPECT_EQ(summarize_latency(rings).of(Stage::Total), std::numeric_limits<uint32_t>::max());
}

TEST(StatisticsSampler, SamplesOncePerSecondAndRebasesItsCounts) {
  auto rings = std::make_shared<StatisticsRings>();
  const auto start = std::chrono::steady_clock::time_point{} + 100s;
  StatisticsSampler sampler(rings, start);
  for (int i = 0; i < 30; ++i) {
    rings->decoded_frames.fetch_add(1);
    sampler.count_present();
  }
  rings->received_bytes.fetch_add(1'250'000);
  rings->set_round_trip_us(24'500);
  // Less than a second has passed, so there is no sample. The call must not use up the counts
  // either, as the next sample still needs all 30 frames.
  EXPECT_FALSE(sample_statistics(sampler, start + 990ms).has_value());

  // The rates divide by the two seconds that really passed: 30 / 2 = 15 frames, and 1,250,000
  // bytes * 8 / 2 s = 5 megabits per second.
  auto first = sample_statistics(sampler, start + 2s);
  ASSERT_TRUE(first.has_value());
  EXPECT_DOUBLE_EQ(first->presents_per_second, 15.0);
  EXPECT_DOUBLE_EQ(first->decoded_per_second, 15.0);
  EXPECT_DOUBLE_EQ(first->megabits_per_second, 5.0);
  EXPECT_DOUBLE_EQ(first->round_trip_ms, 24.5);
  EXPECT_FALSE(first->link.has_value());
  EXPECT_FALSE(first->frame.has_value());

  rings->decoded_frames.fetch_add(1);
  rings->note_received_frame(1920, 1080, VideoCodec::H264);
  rings->link_slot().replace(std::make_shared<media::LinkStats>());
  // Covers just the second after the previous sample, so the earlier 30 frames and the bytes no
  // longer count and one decoded frame gives 1.0.
  auto second = sample_statistics(sampler, start + 3s);
  ASSERT_TRUE(second.has_value());
  EXPECT_DOUBLE_EQ(second->presents_per_second, 0.0);
  EXPECT_DOUBLE_EQ(second->decoded_per_second, 1.0);
  EXPECT_DOUBLE_EQ(second->megabits_per_second, 0.0);
  ASSERT_TRUE(second->link.has_value());
  // Link statistics that have received nothing yet still yield a record, marked as having no
  // class.
  EXPECT_EQ(second->link->link_class, media::kNoLinkClass);
  EXPECT_EQ(second->frame, (ReceivedFrame{1920, 1080, VideoCodec::H264}));
}

StatisticsSample with_link(LinkStatsRecord link) {
  StatisticsSample s;
  s.link = std::move(link);
  return s;
}

TEST(OverlayLines, RatesRoundHalfToEven) {
  struct Case {
    double fps, dec, mbit, rtt;
    std::string rate, network;
  };
  // Exact ties go to the even neighbour: 59.5 and 60.5 both show 60, 24.5 shows 24 and 25.5 shows
  // 26. 12.35 is no tie, because the nearest double lies slightly below it, so it shows 12.3.
  const std::vector<Case> cases{
      {0, 0, 0, 0, "FPS 0  DEC 0", "NET 0.0 MBIT  RTT 0 MS"},
      {59.5, 60.5, 0.25, 24.5, "FPS 60  DEC 60", "NET 0.2 MBIT  RTT 24 MS"},
      {29.49, 0.5, 12.35, 25.5, "FPS 29  DEC 0", "NET 12.3 MBIT  RTT 26 MS"},
  };
  for (const Case& c : cases) {
    StatisticsSample s;
    s.presents_per_second = c.fps;
    s.decoded_per_second = c.dec;
    s.megabits_per_second = c.mbit;
    s.round_trip_ms = c.rtt;
    EXPECT_EQ(format_rate_line(s), c.rate);
    EXPECT_EQ(format_network_line(s), c.network);
  }
}

TEST(OverlayLines, CodecLineOnlyOnceAPacketArrived) {
  StatisticsSample s;
  EXPECT_EQ(format_codec_line(s), std::nullopt);
  s.frame = ReceivedFrame{2560, 1440, VideoCodec::Mjpeg};
  EXPECT_EQ(format_codec_line(s), "CODEC MJPEG  2560x1440");
  s.frame = ReceivedFrame{8, 8, VideoCodec::Qoi};
  EXPECT_EQ(format_codec_line(s), "CODEC QOI  8x8");
}

TEST(OverlayLines, LinkLine) {
  struct Case {
    LinkStatsRecord link;
    std::optional<std::string> line;
  };
  auto link = [](uint8_t link_class, float loss, uint32_t rtt, std::optional<uint32_t> floor,
                 media::FecStats fec = {}) {
    media::LinkStatsRecord r;
    r.link_class = link_class;
    r.loss_fraction = loss;
    r.rtt_ms = rtt;
    r.rtt_floor_ms = floor;
    r.fec = fec;
    return r;
  };
  media::FecStats bursts;
  bursts.longest_run = 4;
  bursts.burst_total = 9;
  bursts.bursts = 6;
  media::FecStats no_bursts_yet;
  no_bursts_yet.frames_counted = 120;
  // The factor is the round trip over its floor, 25 / 20 = 1.25, and it is 1.00 when the floor is
  // missing or 0, which avoids a division by zero. BURST shows the longest run and the mean
  // length, 9 / 6 = 1.5. It appears once frames were counted or bursts seen, with a mean of 0.0
  // while there are none.
  const std::vector<Case> cases{
      {link(media::kNoLinkClass, 0, 0, {}), std::nullopt},
      {link(0, 0.5F, 10, 5), std::nullopt},  // Unknown shows as no class
      {link(1, 0.0F, 25, 20), "LINK OK  LOSS 0.0%  FLOOR 20 MS  x1.25"},
      {link(2, 0.0125F, 25, {}), "LINK CONGESTED  LOSS 1.2%  FLOOR -- MS  x1.00"},
      {link(3, 1.0F, 25, 0), "LINK LOSSY  LOSS 100.0%  FLOOR 0 MS  x1.00"},
      {link(1, 0.0F, 30, 20, bursts), "LINK OK  LOSS 0.0%  FLOOR 20 MS  x1.50  BURST 4/1.5"},
      {link(1, 0.0F, 30, 20, no_bursts_yet), "LINK OK  LOSS 0.0%  FLOOR 20 MS  x1.50  BURST 0/0.0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format_link_line(with_link(c.link)), c.line);
  EXPECT_EQ(format_link_line(StatisticsSample{}), std::nullopt);
}

TEST(OverlayLines, AudioLineOnlyWhenSomethingWasConcealedOrLate) {
  struct Case {
    AudioFigures audio;
    std::optional<std::string> line;
  };
  // Loss or breaks alone produce no line, as the first row shows with 3% lost and 2 breaks. BREAKS
  // and LATE are each left out when they are 0.
  const std::vector<Case> cases{
      {{80, 3, 0, 2, 0}, std::nullopt},
      {{60, 2, 14, 0, 0}, "AUDIO 60ms HELD  2% LOST  14 CONCEALED"},
      {{60, 2, 14, 1, 3}, "AUDIO 60ms HELD  2% LOST  14 CONCEALED  1 BREAKS  3 LATE"},
      {{0, 0, 0, 0, 5}, "AUDIO 0ms HELD  0% LOST  0 CONCEALED  5 LATE"},
  };
  for (const Case& c : cases) {
    LinkStatsRecord link;
    link.audio = c.audio;
    EXPECT_EQ(format_audio_line(with_link(link)), c.line);
  }
  EXPECT_EQ(format_audio_line(with_link(LinkStatsRecord{})), std::nullopt);
}

TEST(OverlayLines, LatencyLineInMilliseconds) {
  EXPECT_EQ(format_latency_line(LatencySummary{}),
            "CAP 0.0  ENC 0.0  ~NET 0.0  DEC 0.0  PRE 0.0  ~TOTAL 0.0 (p95 0.0) MS");
  LatencySummary m;
  // Microseconds are shown as milliseconds with one decimal. The third and fifth figures are not
  // on the line, so the huge 999'999 would stand out if it slipped in. 31.25 is an exact tie and
  // goes to 31.2, while 4.15 and 2.55 follow their nearest doubles to 4.2 and 2.5.
  m.median = {4150, 3249, 999'999, 12'000, 0, 2'550, 850, 25'050};
  m.total_p95 = 31'250;
  EXPECT_EQ(format_latency_line(m),
            "CAP 4.2  ENC 3.2  ~NET 12.0  DEC 2.5  PRE 0.8  ~TOTAL 25.1 (p95 31.2) MS");
}

TEST(OverlayLines, LinesInOrderWithOptionalOnesLeftOut) {
  StatisticsSample s;
  s.frame = ReceivedFrame{640, 360, VideoCodec::Rle};
  const auto lines = statistics_lines(s, LatencySummary{});
  // The rate, network, codec and latency lines remain. Link and audio have no data here and leave
  // no gap, so the codec moves up to index 2.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "CODEC RLE  640x360");
  EXPECT_EQ(lines[3].substr(0, 4), "CAP ");
}

}  // namespace
}  // namespace tavren::client
