/*
 * Feeds the congestion control settings from a fake variable lookup and checks what each parser
 * accepts, and which default replaces a value it refuses. The sender and the forwarder are checked
 * side by side, because they read the same lookup but differ in defaults and in which variables
 * they follow.
 */
#include "quic/cc_params.hpp"

#include <gtest/gtest.h>

#include "quic/tests/fake_lookup.hpp"

namespace tavren::quic {
namespace {

using testing::lookup_of;

TEST(CcParams, CopaDelta) {
  EXPECT_DOUBLE_EQ(copa_delta(lookup_of({})), 0.04);
  // Text that is not a positive, finite decimal number gives the default; 0x1p-3 would be 0.125 as
  // a hexadecimal float, yet it is refused too.
  for (const char* bad : {"0", "-1", "inf", "NaN", "fast", "", "-0.1", "0x1p-3"})
    EXPECT_DOUBLE_EQ(copa_delta(lookup_of({{"TAVREN_CC_COPA_DELTA", bad}})), 0.04) << bad;
  EXPECT_DOUBLE_EQ(copa_delta(lookup_of({{"TAVREN_CC_COPA_DELTA", " 0.1\t"}})), 0.1);
  EXPECT_DOUBLE_EQ(copa_delta(lookup_of({{"TAVREN_CC_COPA_DELTA", "+2.5e-2"}})), 0.025);
}

TEST(CcParams, BdpMultiple) {
  struct Case {
    const char* value;
    double sender;
    double forwarder;
  };
  // A multiple of 1 is accepted and 0.5 is not: the sender then falls back to 4 and the forwarder
  // to 2.
  const Case cases[] = {{"0.5", 4.0, 2.0}, {"1", 1.0, 1.0}, {"inf", 4.0, 2.0},
                        {"3.5", 3.5, 3.5}, {"x", 4.0, 2.0}, {" 6 ", 6.0, 6.0}};
  for (const auto& c : cases) {
    const auto lookup = lookup_of({{"TAVREN_CC_BDP_MULTIPLE", c.value}});
    EXPECT_DOUBLE_EQ(sender_bounds(lookup).bdp_multiple, c.sender) << c.value;
    EXPECT_DOUBLE_EQ(forwarder_bounds(lookup).bdp_multiple, c.forwarder) << c.value;
  }
}

TEST(CcParams, TargetQueueAndRoles) {
  for (const char* bad : {"0", "-5", "1e3", ""})
    EXPECT_EQ(sender_bounds(lookup_of({{"TAVREN_CC_TARGET_QUEUE_MS", bad}})).target_queue_ms, 250u)
        << bad;
  const auto lookup = lookup_of({{"TAVREN_CC_TARGET_QUEUE_MS", "+100"}});
  EXPECT_EQ(sender_bounds(lookup).target_queue_ms, 100u);
  EXPECT_EQ(sender_bounds(lookup).role, ControllerRole::sender);
  const BoundedConfig forwarder = forwarder_bounds(lookup);
  // The lookup says 100, but the forwarder keeps 250: this variable reaches only the sender.
  EXPECT_EQ(forwarder.target_queue_ms, 250u);
  EXPECT_EQ(forwarder.role, ControllerRole::forwarder);
  EXPECT_DOUBLE_EQ(forwarder.floor_rate, 5'000'000.0);
}

}  // namespace
}  // namespace tavren::quic
