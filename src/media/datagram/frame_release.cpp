/*
 * Two facts drive the release: the id due next and the highest id seen in shards. Rebuilt frames
 * wait in a map sorted by id until the due one arrives, the buffer fills, or another task's mark
 * overtakes them.
 */
#include "media/datagram/frame_release.hpp"

namespace tavren::media {

void FrameRelease::catch_up_with_mark(uint64_t mark) {
  if (mark == 0) return;
  const uint64_t seen = mark - 1;
  if (own_highest_ && *own_highest_ >= seen) return;
  own_highest_ = seen;
  if (!next_release_ || seen < *next_release_) return;
  // Waiting frames up to the mark are dropped, and the next admitted frame sets the new starting
  // point.
  next_release_.reset();
  reorder_buffer_.erase(reorder_buffer_.begin(), reorder_buffer_.upper_bound(seen));
}

uint64_t FrameRelease::note_shard_frame(uint64_t frame_id) {
  uint64_t jumped = 0;
  // Written so that the top of the id range cannot wrap.
  if (own_highest_ && *own_highest_ < frame_id) jumped = frame_id - *own_highest_ - 1;
  own_highest_ = own_highest_ ? std::max(*own_highest_, frame_id) : frame_id;
  return jumped;
}

FrameRelease::Outcome FrameRelease::admit(uint64_t frame_id, protocol::EncodedPacket packet) {
  Outcome outcome;
  if (!next_release_) next_release_ = frame_id;
  reorder_buffer_.insert_or_assign(frame_id, std::move(packet));
  // With 5 due and 6 and 7 waiting, the arrival of 8 records a skip from 5 to 6 and frees all
  // three.
  if (reorder_buffer_.size() >= kWaitingLimit) {
    const uint64_t oldest = reorder_buffer_.begin()->first;
    if (oldest > *next_release_) outcome.skip = Skip{*next_release_, oldest};
    next_release_ = oldest;
  }
  for (auto it = reorder_buffer_.find(*next_release_); it != reorder_buffer_.end();
       it = reorder_buffer_.find(*next_release_)) {
    outcome.released.push_back(std::move(it->second));
    reorder_buffer_.erase(it);
    *next_release_ += 1;
  }
  return outcome;
}

}  // namespace tavren::media
