#pragma once

// Loss counting over a frame's shard slots, flattened block by block: true where a shard
// arrived.

#include <cstdint>
#include <vector>

#include "media/datagram/fec_stats.hpp"

namespace tavren::media {

using SlotPresence = std::vector<bool>;

// Adds every missing entry to `shards_missing` and every run of missing entries to the
// burst figures; gives the longest run of this list.
uint32_t count_missing_runs(FecStats& stats, const SlotPresence& present);

// A completed frame: parity that was never needed at its end is no loss, so trailing
// missing entries are left out; the rest counts as one frame.
uint32_t count_loss_runs(FecStats& stats, SlotPresence present);

// An abandoned frame: every entry counts, trailing ones included.
uint32_t count_abandoned_losses(FecStats& stats, const SlotPresence& present);

}  // namespace tavren::media
