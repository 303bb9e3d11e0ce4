/*
 * Counts the processors in the affinity mask, or takes the hardware count, which may be 0 when
 * unknown, if the mask cannot be read.
 */
#include "platform/processors.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace tavren::platform {

unsigned usable_processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    return std::max(1U, static_cast<unsigned>(CPU_COUNT(&set)));
  }
  return std::max(1U, std::thread::hardware_concurrency());
}

}  // namespace tavren::platform
