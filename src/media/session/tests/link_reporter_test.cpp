/*
 * Checks that tick reports and packet-counted reports share one schedule: with a report due every
 * third video packet, the one sent for the third packet silences just the tick after it.
 */
#include "media/session/link_reporter.hpp"

#include <gtest/gtest.h>

namespace tavren::media {
namespace {

TEST(LinkReporter, AReportForTheVideoPutsOffTheNextTicksReportOnly) {
  LinkStatsHandle link;
  link.report_every = 3;
  LinkReporter reporter(link, SessionClock::time_point{});
  EXPECT_TRUE(reporter.tick_report_due());
  EXPECT_FALSE(reporter.on_video_packet());
  EXPECT_FALSE(reporter.on_video_packet());
  EXPECT_TRUE(reporter.tick_report_due());
  EXPECT_TRUE(reporter.on_video_packet());  // the third
  EXPECT_FALSE(reporter.tick_report_due());
  EXPECT_TRUE(reporter.tick_report_due());
}

}  // namespace
}  // namespace tavren::media
