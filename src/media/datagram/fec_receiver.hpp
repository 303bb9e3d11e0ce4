#pragma once

// Rebuilds video frames from their shards: each frame is a list of FEC blocks, each block
// K + M shard slots. A frame that falls more than `depth` frame ids behind the newest is
// given up and its losses counted.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

#include "media/datagram/fec_stats.hpp"
#include "media/datagram/loss_runs.hpp"
#include "media/datagram/reed_solomon.hpp"
#include "media/datagram/shard.hpp"

namespace tavren::media {

struct FecBlock {
  bool started = false;
  std::vector<ShardSlot> slots;
  size_t data_shards = 0;
  size_t parity_shards = 0;
  size_t shard_len = 0;  // the payload length of the shard that started the block
  size_t block_len = 0;
  size_t filled = 0;
  std::optional<std::vector<uint8_t>> rebuilt;
};

struct FrameAssembly {
  std::vector<FecBlock> blocks;
  uint64_t rebuilt_blocks = 0;
  uint8_t block_count = 0;
};

// A frame's slots as one list: one missing entry for a block that never started, else its
// K + M slots in index order.
SlotPresence flatten_slots(const std::vector<FecBlock>& blocks);

class FecReceiver {
 public:
  static constexpr size_t kAbandonedIdsKept = 64;

  // A depth of 0 is taken as 1.
  explicit FecReceiver(uint64_t depth);

  // Files the shard; the whole frame's bytes when it completes the frame.
  std::optional<std::vector<uint8_t>> accept_shard(Shard shard);

  const FecStats& stats() const { return stats_; }
  // The longest loss run of a frame counted since the last call, reset to 0.
  uint32_t take_longest_run_since_publish();

  std::optional<uint64_t> delivered() const { return delivered_; }
  uint64_t highest_seen() const { return highest_seen_; }
  size_t frames_in_assembly() const { return frames_.size(); }
  const std::deque<uint64_t>& abandoned_ids() const { return abandoned_ids_; }

 private:
  bool is_settled(uint64_t frame_id);
  void abandon_frames_before(uint64_t cutoff);
  void abandon(uint64_t frame_id, const FrameAssembly& frame);
  void note_delivered(uint64_t frame_id);
  // Stores the shard in its block; true when this rebuilt the block.
  bool file_shard(FecBlock& block, Shard& shard);
  std::vector<uint8_t> complete(uint64_t frame_id, FrameAssembly& frame);

  std::optional<uint64_t> delivered_;
  std::deque<uint64_t> abandoned_ids_;
  std::unordered_map<uint64_t, FrameAssembly> frames_;
  uint64_t depth_;
  uint64_t highest_seen_ = 0;
  FecStats stats_;
  uint32_t longest_run_since_publish_ = 0;
  ReedSolomonCodes codes_;
};

FecReceiver new_fec_receiver(uint64_t depth);

}  // namespace tavren::media
