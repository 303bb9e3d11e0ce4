#include <gtest/gtest.h>

#include "media/link/link_classifier.hpp"
#include "media/link/link_report_state.hpp"

namespace tavren::media {
namespace {

struct Report {
  float loss;
  uint32_t rtt_ms;
  LinkClass expected;
};

void expect_sequence(LinkClassifier& classifier, std::initializer_list<Report> reports) {
  int n = 0;
  for (const Report& r : reports) {
    EXPECT_EQ(classify_link(classifier, r.loss, r.rtt_ms), r.expected)
        << "report " << n << ": loss " << r.loss << ", rtt " << r.rtt_ms;
    ++n;
  }
}

TEST(ClassifyLink, ScriptedSequencesGiveTheirClasses) {
  {
    LinkClassifier c;
    // The first report is always Unknown; 40/40 is not inflated; 50/40 = 1.25 is.
    expect_sequence(c, {{0.01f, 40, LinkClass::Unknown},
                        {0.01f, 40, LinkClass::Lossy},
                        {0.01f, 50, LinkClass::Congested},
                        {0.0f, 90, LinkClass::Clean}});
  }
  {
    LinkClassifier c;
    // Loss of exactly 0.005 is clean however the RTT rises.
    expect_sequence(c, {{0.005f, 20, LinkClass::Unknown},
                        {0.005f, 60, LinkClass::Clean},
                        {0.006f, 60, LinkClass::Congested}});
  }
  {
    LinkClassifier c;
    // Without an RTT the floor stays unset and loss alone decides.
    expect_sequence(c, {{0.2f, 0, LinkClass::Unknown},
                        {0.2f, 0, LinkClass::Lossy},
                        {0.001f, 0, LinkClass::Clean}});
    EXPECT_FALSE(c.rtt_floor());
  }
}

TEST(ClassifyLink, FloorFollowsTheLastWholeWindowAndDropsAtOnce) {
  LinkClassifier c;
  classify_link(c, 0, 30);
  EXPECT_EQ(c.rtt_floor(), 30u);
  // 48 more samples of 45 and up: the window is not complete, the floor stays 30.
  for (uint32_t i = 0; i < 48; ++i)
    classify_link(c, 0, 45 + i);
  EXPECT_EQ(c.rtt_floor(), 30u);
  EXPECT_EQ(c.window_count, 49u);
  // The 50th sample ends the window, whose smallest is 30 (its first sample).
  classify_link(c, 0, 60);
  EXPECT_EQ(c.rtt_floor(), 30u);
  EXPECT_EQ(c.window_count, 0u);
  // A whole window of 45 and up lifts the floor to its smallest.
  for (uint32_t i = 0; i < 50; ++i)
    classify_link(c, 0, 47 + i % 5);
  EXPECT_EQ(c.rtt_floor(), 47u);
  // A smaller sample lowers it before the window ends.
  classify_link(c, 0, 20);
  EXPECT_EQ(c.rtt_floor(), 20u);
  EXPECT_EQ(classify_link(c, 0.1f, 25), LinkClass::Congested);
}

TEST(ClassifyLink, ResetMakesTheNextReportUnknown) {
  LinkReportState state(LinkReportState::Clock::time_point{});
  classify_link(state.classifier, 0.5f, 40);
  EXPECT_EQ(classify_link(state.classifier, 0.5f, 40), LinkClass::Lossy);
  state.reset();
  EXPECT_EQ(classify_link(state.classifier, 0.5f, 40), LinkClass::Unknown);
  EXPECT_EQ(state.classifier.samples, 1u);
}

TEST(ClassifyLink, CountersSaturate) {
  LinkClassifier c;
  c.samples = LinkClassifier::kUnset;
  c.window_count = 10;
  classify_link(c, 0, 10);
  EXPECT_EQ(c.samples, LinkClassifier::kUnset);
}

TEST(LinkReportSchedule, EveryThirtiethVideoPacketCallsForAReport) {
  LinkReportSchedule schedule(30);
  std::vector<uint64_t> reports;
  for (uint64_t i = 1; i <= 95; ++i) {
    if (schedule.on_video_packet()) reports.push_back(i);
  }
  EXPECT_EQ(reports, (std::vector<uint64_t>{30, 60, 90}));
  LinkReportSchedule never_zero(0);
  EXPECT_TRUE(never_zero.on_video_packet());
}

TEST(LinkReportState, PeriodsCountBytesAndTime) {
  using namespace std::chrono_literals;
  const LinkReportState::Clock::time_point start{};
  LinkReportState state(start);
  state.add_video_bytes(1000);
  state.add_video_bytes(500);
  EXPECT_EQ(state.video_bytes(), 1500u);
  EXPECT_EQ(state.since_last_report(start + 60ms), 60ms);
  state.start_period(start + 60ms);
  EXPECT_EQ(state.video_bytes(), 0u);
  EXPECT_EQ(state.since_last_report(start + 310ms), 250ms);
  state.add_video_bytes(UINT64_MAX);
  state.add_video_bytes(5);
  EXPECT_EQ(state.video_bytes(), UINT64_MAX);
}

}  // namespace
}  // namespace tavren::media
