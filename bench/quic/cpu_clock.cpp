/*
 * Turns kernel CPU counters into seconds as a double; each reading is a running total, so callers
 * take one before and one after the work and subtract.
 */
#include "cpu_clock.hpp"

#include <sys/resource.h>

#include <ctime>

namespace tavren::bench {
namespace {

double seconds_of(const timeval& t) {
  // 2 s and 500,000 us give 2.5.
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double usage_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
}

}  // namespace

double process_cpu_seconds() {
  return usage_seconds(RUSAGE_SELF);
}

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double children_cpu_seconds() {
  return usage_seconds(RUSAGE_CHILDREN);
}

}  // namespace tavren::bench
