/*
 * Each incoming shard passes through accept_shard, which drops shards of settled or malformed
 * frames, gives up frames that fell too far behind, and files the payload into its frame's block.
 * A block is rebuilt as soon as enough distinct shards are present, and when its last block is
 * rebuilt the frame leaves the map and its bytes are joined. Completion and abandonment both feed
 * the loss totals and move delivered_ forward, so a frame id at or below that mark is never
 * assembled again.
 */
#include "media/datagram/fec_receiver.hpp"

#include <algorithm>
#include <ranges>

#include "media/datagram/block_rebuild.hpp"

namespace tavren::media {

// A block that never started has an unknown slot count, hence its single missing entry. A started
// 4 + 2 block lacking slot 1, followed by an unstarted block, gives 1 0 1 1 1 1 0.
SlotPresence flatten_slots(const std::vector<FecBlock>& blocks) {
  SlotPresence present;
  for (const auto& block : blocks) {
    if (!block.started) {
      present.push_back(false);
      continue;
    }
    for (const auto& slot : block.slots)
      present.push_back(slot.has_value());
  }
  return present;
}

FecReceiver::FecReceiver(uint64_t depth) : depth_(std::max<uint64_t>(depth, 1)) {}

FecReceiver new_fec_receiver(uint64_t depth) {
  return FecReceiver(depth);
}

uint32_t FecReceiver::take_longest_run_since_publish() {
  return std::exchange(longest_run_since_publish_, 0);
}

// Besides answering, this counts a late shard when the settled frame is among the remembered
// abandoned ids; leftover shards of completed frames are not counted.
bool FecReceiver::is_settled(uint64_t frame_id) {
  if (!delivered_ || frame_id > *delivered_) return false;
  if (std::ranges::find(abandoned_ids_, frame_id) != abandoned_ids_.end()) stats_.late_shards += 1;
  return true;
}

// Taking the maximum matters because abandon_frames_before walks an unordered map: giving up frame
// 5 after frame 6 must not move the mark back.
void FecReceiver::note_delivered(uint64_t frame_id) {
  delivered_ = std::max(delivered_.value_or(frame_id), frame_id);
}

void FecReceiver::abandon(uint64_t frame_id, const FrameAssembly& frame) {
  const uint32_t run = count_abandoned_losses(stats_, flatten_slots(frame.blocks));
  longest_run_since_publish_ = std::max(longest_run_since_publish_, run);
  stats_.frames_abandoned += 1;
  if (abandoned_ids_.size() == kAbandonedIdsKept) abandoned_ids_.pop_front();
  abandoned_ids_.push_back(frame_id);
  note_delivered(frame_id);
}

// erase returns the next valid iterator, so the walk continues without touching the removed node.
void FecReceiver::abandon_frames_before(uint64_t cutoff) {
  for (auto it = frames_.begin(); it != frames_.end();) {
    if (it->first < cutoff) {
      abandon(it->first, it->second);
      it = frames_.erase(it);
    } else {
      ++it;
    }
  }
}

bool FecReceiver::file_shard(FecBlock& block, Shard& shard) {
  auto& slot = block.slots[shard.shard_index];
  if (block.rebuilt) {
    // Still counts as present for the loss figures.
    if (!slot) slot = std::move(shard.payload);
    return false;
  }
  // Counting a duplicate would raise filled above the number of distinct shards and start a
  // rebuild too early.
  if (slot) return false;  // a duplicate
  slot = std::move(shard.payload);
  block.filled += 1;
  if (block.filled < block.data_shards) return false;
  auto rebuilt = reconstruct_block(block.data_shards, block.parity_shards, block.block_len,
                                   block.slots, &codes_);
  // A failed rebuild keeps the shards; the next shard of the block tries again.
  if (!rebuilt.ok()) return false;
  block.rebuilt = std::move(*rebuilt);
  return true;
}

std::vector<uint8_t> FecReceiver::complete(uint64_t frame_id, FrameAssembly& frame) {
  note_delivered(frame_id);
  const uint32_t run = count_loss_runs(stats_, flatten_slots(frame.blocks));
  longest_run_since_publish_ = std::max(longest_run_since_publish_, run);
  size_t total = 0;
  for (const auto& block : frame.blocks)
    total += block.rebuilt->size();
  std::vector<uint8_t> bytes;
  // With one block its buffer is moved out whole; several blocks are copied in block index order.
  if (frame.blocks.size() == 1) return std::move(*frame.blocks.front().rebuilt);
  bytes.reserve(total);
  for (const auto& block : frame.blocks)
    bytes.insert(bytes.end(), block.rebuilt->begin(), block.rebuilt->end());
  return bytes;
}

std::optional<std::vector<uint8_t>> FecReceiver::accept_shard(Shard shard) {
  if (is_settled(shard.frame_id)) return std::nullopt;
  if (shard.block_index >= shard.block_count || shard.shard_index >= shard.slot_count() ||
      !shard_is_rebuildable(shard)) {
    return std::nullopt;
  }
  highest_seen_ = std::max(highest_seen_, shard.frame_id);
  // The test keeps the unsigned subtraction from wrapping: with depth 2 and newest id 1 the cutoff
  // is 0, and nothing is abandoned.
  abandon_frames_before(highest_seen_ < depth_ ? 0 : highest_seen_ - depth_);
  // Checked again because the step above may have given up this very frame: with depth 2 and
  // newest id 10, a shard of frame 7 still in assembly finds it below cutoff 8.
  if (is_settled(shard.frame_id)) return std::nullopt;

  auto [where, created] = frames_.try_emplace(shard.frame_id);
  FrameAssembly& frame = where->second;
  if (created) {
    frame.blocks.resize(shard.block_count);
    frame.block_count = shard.block_count;
  }
  if (frame.block_count != shard.block_count) return std::nullopt;

  FecBlock& block = frame.blocks[shard.block_index];
  if (!block.started) {
    block.started = true;
    block.slots.resize(shard.slot_count());
    block.data_shards = shard.data_shards;
    block.parity_shards = shard.parity_shards;
    block.shard_len = shard.payload.size();
    block.block_len = shard.block_len;
  }
  if (shard.shard_index >= block.slots.size()) return std::nullopt;
  if (!file_shard(block, shard)) return std::nullopt;
  frame.rebuilt_blocks += 1;
  if (frame.rebuilt_blocks < frame.block_count) return std::nullopt;

  // The frame reference points into the map node, so the contents are moved out before the erase.
  FrameAssembly done = std::move(frame);
  frames_.erase(where);
  return complete(shard.frame_id, done);
}

}  // namespace tavren::media
