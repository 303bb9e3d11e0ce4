#pragma once

// Hands rebuilt frames on in frame-id order. At most two rebuilt frames wait for a missing
// predecessor: the arrival of a third gives the missing ones up.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "protocol/media/media_records.hpp"

namespace tavren::media {

class FrameRelease {
 public:
  static constexpr size_t kWaitingLimit = 3;

  struct Skip {
    uint64_t skipped_from = 0;
    uint64_t resumed_at = 0;
  };
  // What one admitted frame set free.
  struct Outcome {
    std::vector<protocol::EncodedPacket> released;  // in frame-id order
    std::optional<Skip> skip;
  };

  // Another task's shards show frame ids up to mark - 1: stop waiting for frames at or
  // below it.
  void catch_up_with_mark(uint64_t mark);
  // Notes a shard's frame id; gives how many frame ids were jumped over since the last one.
  uint64_t note_shard_frame(uint64_t frame_id);
  // True when the frame's slot has already passed.
  bool is_late(uint64_t frame_id) const { return next_release_ && frame_id < *next_release_; }
  // Files a rebuilt frame that is not late and gives what it frees.
  Outcome admit(uint64_t frame_id, protocol::EncodedPacket packet);

  std::optional<uint64_t> next_release() const { return next_release_; }
  std::optional<uint64_t> own_highest() const { return own_highest_; }
  size_t waiting() const { return reorder_buffer_.size(); }

 private:
  std::optional<uint64_t> next_release_;
  std::optional<uint64_t> own_highest_;
  std::map<uint64_t, protocol::EncodedPacket> reorder_buffer_;
};

}  // namespace tavren::media
