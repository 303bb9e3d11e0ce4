#pragma once

#include <cstdint>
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

 private:
  mutable platform::Mutex mutex_;
  std::map<uint16_t, std::optional<DecodedFrame>> frames_ TAVREN_GUARDED_BY(mutex_);
};

}  // namespace tavren::media
