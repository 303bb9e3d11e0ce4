/*
 * Hands the latest picture per monitor from the inserting thread to the taking one. One mutex
 * guards the pictures, another the listener, and insert lets go of the first before it takes the
 * second, so a listener may call take.
 */
#include "media/decode/frame_map.hpp"

#include <utility>

namespace tavren::media {

void FrameMap::insert(uint16_t monitor_id, DecodedFrame frame) {
  std::optional<DecodedFrame> replaced;  // freed after the lock is let go
  {
    platform::MutexLock lock(mutex_);
    // operator[] makes an empty entry for a new monitor.
    replaced = std::exchange(frames_[monitor_id], std::move(frame));
  }
  platform::MutexLock lock(listener_mutex_);
  // Called with listener_mutex_ held: a listener that calls insert or set_listener on this map
  // would lock it again.
  if (listener_) listener_();
}

void FrameMap::set_listener(std::function<void()> listener) {
  platform::MutexLock lock(listener_mutex_);
  listener_ = std::move(listener);
}

std::optional<DecodedFrame> FrameMap::take(uint16_t monitor_id) {
  platform::MutexLock lock(mutex_);
  const auto found = frames_.find(monitor_id);
  if (found == frames_.end()) return std::nullopt;
  // A plain move would leave the optional engaged and has_frame true; the entry itself stays, so
  // monitors() still lists it.
  return std::exchange(found->second, std::nullopt);
}

bool FrameMap::has_frame(uint16_t monitor_id) const {
  platform::MutexLock lock(mutex_);
  const auto found = frames_.find(monitor_id);
  return found != frames_.end() && found->second.has_value();
}

std::vector<uint16_t> FrameMap::monitors() const {
  platform::MutexLock lock(mutex_);
  std::vector<uint16_t> out;
  for (const auto& [id, frame] : frames_)
    out.push_back(id);
  return out;
}

}  // namespace tavren::media
