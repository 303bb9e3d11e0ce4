#include "platform/processors.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <thread>

namespace tavren::platform {
namespace {

// A thread pinned to one processor, the way `taskset -c 3` starts a program on a machine of
// many: it may run on one, whatever the machine has.
TEST(Processors, CountsTheAffinityNotTheMachine) {
  unsigned pinned = 0;
  bool could_pin = false;
  std::thread([&] {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    if (sched_getaffinity(0, sizeof mine, &mine) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &mine)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    could_pin = sched_setaffinity(0, sizeof one, &one) == 0;
    pinned = usable_processor_count();
  }).join();
  ASSERT_TRUE(could_pin);
  EXPECT_EQ(pinned, 1U);
  EXPECT_GE(usable_processor_count(), 1U);
  EXPECT_LE(usable_processor_count(), std::max(1U, std::thread::hardware_concurrency()));
}

}  // namespace
}  // namespace tavren::platform
