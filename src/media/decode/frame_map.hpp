#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "media/decode/decoded_frame.hpp"
#include "platform/mutex.hpp"

namespace tavren::media {

// The newest picture of each monitor, waiting for its window's next redraw. The decode
// side inserts, replacing a picture not yet taken; the window takes it out and leaves the
// entry empty. The lock is held for one insert or take, so neither side waits long.
class FrameMap {
 public:
  void insert(uint16_t monitor_id, DecodedFrame frame);
  std::optional<DecodedFrame> take(uint16_t monitor_id);
  // Whether the monitor has a picture not yet taken.
  bool has_frame(uint16_t monitor_id) const;
  // The monitors that have had a picture, in identifier order.
  std::vector<uint16_t> monitors() const;
  // Told after each insert, on the inserting thread and outside the map's lock, so that the
  // window need not wait for its next look. Replacing it waits for a call in progress.
  void set_listener(std::function<void()> listener);

 private:
  mutable platform::Mutex mutex_;
  std::map<uint16_t, std::optional<DecodedFrame>> frames_ TAVREN_GUARDED_BY(mutex_);
  platform::Mutex listener_mutex_;
  std::function<void()> listener_ TAVREN_GUARDED_BY(listener_mutex_);
};

}  // namespace tavren::media
