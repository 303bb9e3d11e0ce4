#include "client/window/app/monitor_layout_plan.hpp"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavren::client {
namespace {

struct PlanCase {
  std::string name;
  std::vector<HostScreenPlace> hosts;
  std::vector<DisplayPlace> displays;
  std::string plan;  // as the log shows it
};
void PrintTo(const PlanCase& c, std::ostream* os) {
  *os << c.name;
}

class MonitorLayoutPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(MonitorLayoutPlan, GivesEachHostScreenTheDisplayAtItsPlace) {
  const PlanCase& c = GetParam();
  const auto plan = plan_monitor_layout(c.hosts, c.displays);
  ASSERT_EQ(plan.size(), c.hosts.size());
  for (size_t i = 0; i < plan.size(); ++i)
    EXPECT_EQ(plan[i].monitor_id, c.hosts[i].monitor_id) << "entry " << i;
  EXPECT_EQ(describe_plan(plan), c.plan);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MonitorLayoutPlan,
    ::testing::Values(
        // The leftmost host screen takes the leftmost display, whatever the list orders.
        PlanCase{"MirroredOrders", {{1920, 1, 0}, {0, 0, 0}}, {{0, 0}, {-1920, 0}}, "[1->0, 0->1]"},
        PlanCase{"ThreeScreensTwoDisplays",
                 {{0, 0, 0}, {3840, 2, 0}, {1920, 1, 0}},
                 {{1920, 0}, {0, 0}},
                 "[0->1, 2->none, 1->0]"},
        // Stacked at one x: top to bottom; at one place: by monitor id.
        PlanCase{"EqualXByY", {{0, 0, 1080}, {0, 1, 0}}, {{0, 0}, {1920, 0}}, "[0->1, 1->0]"},
        PlanCase{"EqualPlaceById", {{0, 5, 0}, {0, 2, 0}}, {{0, 0}, {1920, 0}}, "[5->1, 2->0]"},
        // Displays at one place keep the order the system listed them in.
        PlanCase{"TiedDisplaysStable",
                 {{0, 0, 0}, {1920, 1, 0}, {3840, 2, 0}},
                 {{0, 0}, {0, 0}, {0, 0}},
                 "[0->0, 1->1, 2->2]"},
        PlanCase{"DisplaysStackedAtOneX",
                 {{0, 0, 0}, {1920, 1, 0}},
                 {{0, 1080}, {0, 0}},
                 "[0->1, 1->0]"},
        PlanCase{"NoDisplays", {{0, 0, 0}, {-1920, 1, 0}}, {}, "[0->none, 1->none]"},
        PlanCase{"NoHostScreens", {}, {{0, 0}}, "[]"},
        PlanCase{"FarApartCoordinates",
                 {{INT32_MAX, 0, 0}, {INT32_MIN, 1, 0}},
                 {{INT32_MIN, 0}, {INT32_MAX, 0}},
                 "[0->1, 1->0]"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tavren::client
