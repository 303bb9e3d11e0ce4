/*
 * Turns a frame's slot list into loss totals by walking it once and closing a run at each arrival.
 * For arrived, missing, missing, arrived, missing, an abandoned frame adds 5 expected, 3 missing
 * and 2 bursts; a completed one drops the last slot and adds 4, 2 and 1.
 */
#include "media/datagram/loss_runs.hpp"

#include <algorithm>

namespace tavren::media {
namespace {

void close_run(FecStats& stats, uint32_t run, uint32_t& longest) {
  if (run == 0) return;
  stats.bursts += 1;
  stats.burst_total += run;
  stats.longest_run = std::max(stats.longest_run, run);
  longest = std::max(longest, run);
}

}  // namespace

uint32_t count_missing_runs(FecStats& stats, const SlotPresence& present) {
  uint32_t longest = 0;
  uint32_t run = 0;
  for (bool arrived : present) {
    if (arrived) {
      close_run(stats, run, longest);
      run = 0;
    } else {
      stats.shards_missing += 1;
      run += 1;
    }
  }
  // A run that reaches the end has no arrival after it to close it.
  close_run(stats, run, longest);
  return longest;
}

uint32_t count_loss_runs(FecStats& stats, SlotPresence present) {
  while (!present.empty() && !present.back())
    present.pop_back();
  stats.frames_counted += 1;
  stats.shards_expected += present.size();
  return count_missing_runs(stats, present);
}

uint32_t count_abandoned_losses(FecStats& stats, const SlotPresence& present) {
  stats.frames_counted += 1;
  stats.shards_expected += present.size();
  return count_missing_runs(stats, present);
}

}  // namespace tavren::media
