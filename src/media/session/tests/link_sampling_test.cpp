/*
 * Checks the figures a link report is built from: payload rate, shards missing since the last
 * burst report, audio loss percentage and the record that holds them. Sampler, previous totals and
 * loss window live outside the calls, so each result depends on the calls before it.
 */
#include "media/session/link_sampling.hpp"

#include <gtest/gtest.h>

namespace tavren::media {
namespace {

using namespace std::chrono_literals;

TEST(SampleLink, ThePayloadRateWaitsForATenthOfASecond) {
  LinkStatsHandle handle;
  LinkSampler sampler;
  FecStats previous;
  sampler.last_rate_kbps = 77;
  // 60 ms is too short to measure, so the earlier rate of 77 is repeated while these bytes and
  // this time carry over into the next call.
  EXPECT_EQ(sample_link(handle, sampler, previous, false, 10000, 60ms).received_kbps, 77u);
  const auto second = sample_link(handle, sampler, previous, false, 10000, 60ms);
  EXPECT_EQ(second.received_kbps, 1333u);  // 20000 bytes over 120 ms
  EXPECT_EQ(second.goodput_kbps, 1333u);
  EXPECT_EQ(second.interval_ms, 60u);
  EXPECT_EQ(second.bytes, 10000u);
  EXPECT_FALSE(second.burst_reported.has_value());
}

TEST(SampleLink, BurstReportsCountWhatWentMissingSinceTheLastOne) {
  LinkStatsHandle handle;
  handle.stats = std::make_shared<LinkStats>();
  LinkSampler sampler;
  FecStats previous;
  std::vector<uint32_t> missing;
  // The totals are cumulative: 5, 5, 9 must be reported as 5, 0, 4, with `previous` holding the
  // last total between turns.
  for (uint64_t total : {5, 5, 9}) {
    FecStats fec;
    fec.shards_missing = total;
    record_fec_stats(*handle.stats, fec, 3);
    const auto report = sample_link(handle, sampler, previous, true, 0, 250ms);
    ASSERT_TRUE(report.burst_reported.has_value());
    EXPECT_EQ(report.burst_reported->longest_run, 3u);
    missing.push_back(report.burst_reported->missing);
  }
  EXPECT_EQ(missing, (std::vector<uint32_t>{5, 0, 4}));
  // Reporting clears the longest run, which is why each turn records 3 afresh.
  EXPECT_EQ(read_link_stats(*handle.stats).longest_run_since_report, 0u);
}

TEST(AudioLossPercent, RoundsUpOverTheLastEightReports) {
  struct Case {
    uint64_t lost, received, empty_reports;
    uint8_t percent;
  };
  // One lost of 100 still counts after seven empty reports, the eighth place in the window; 1 of
  // 200 is 0.5% and rounds up to 1; nothing at all gives 0.
  for (const Case c :
       {Case{1, 99, 7, 1}, Case{1, 199, 0, 1}, Case{0, 0, 3, 0}, Case{5, 0, 0, 100}}) {
    AudioLossWindow window;
    JitterCounters counters;
    counters.concealed = c.lost;
    counters.inserted = c.received;
    uint8_t percent = audio_loss_percent(window, counters);
    // Unchanged counters make an empty report, since only their growth counts.
    for (uint64_t i = 0; i < c.empty_reports; ++i)
      percent = audio_loss_percent(window, counters);
    EXPECT_EQ(percent, c.percent) << c.lost << "/" << c.received;
  }
}

TEST(AttachConnectionStats, AReusedRecordKeepsCarryingTheFigures) {
  LinkStatsOptions options;
  options.reuse = std::make_shared<LinkStats>();
  std::shared_ptr<ConnectionSlot> observed;
  options.observer = [&](std::shared_ptr<ConnectionSlot> slot) { observed = std::move(slot); };
  LinkStatsHandle handle = attach_connection_stats(options, nullptr);
  EXPECT_EQ(handle.stats, options.reuse);
  EXPECT_EQ(observed, handle.slot);
  EXPECT_EQ(handle.report_every, 30u);
  EXPECT_FALSE(handle.rate_limit);
  EXPECT_FALSE(observed->figures().has_value());
}

}  // namespace
}  // namespace tavren::media
