#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "media/cursor_scaling.hpp"
#include "media/session/host_cursor_sink.hpp"
#include "platform/mutex.hpp"

namespace tavren::client {

// Whether the host shows its pointer; unknown until it says.
enum class CursorVisibility : uint8_t { Unknown, Hidden, Shown };

// Where the host's pointer is and what it looks like.
struct HostPointer {
  uint64_t serial = 0;
  uint16_t x = 0;  // 0..65535 across the host screen, as a pointer move gives it
  uint16_t y = 0;
  CursorVisibility visible = CursorVisibility::Unknown;
  friend bool operator==(const HostPointer&, const HostPointer&) = default;
};

// The shapes not yet taken, and the attempt they belong to.
struct CursorShapes {
  uint64_t generation = 0;
  std::vector<std::pair<uint64_t, media::CursorImage>> shapes;  // serial and image, oldest first
};

// The host pointer as the session reports it and the window draws it: one per viewer run,
// behind one lock. The session writes through the sink of its attempt; the window takes the
// shapes and reads the rest on redraw.
class HostCursorState {
 public:
  static constexpr std::size_t kMaxQueuedShapes = 64;
  // The largest picture a media frame (64 MiB) could carry.
  static constexpr uint64_t kMaxShapeBytes = 64ull * 1024 * 1024;

  // Drops the oldest shape when the queue is full. A shape larger than a media frame can
  // carry, or whose pixels do not fill it, is refused before anything is copied, with one
  // warning per serial.
  void push_shape(const protocol::MediaHostToClient::CursorShape& shape);
  void set_pointer(uint64_t serial, uint16_t x, uint16_t y, bool visible);
  void set_embedded(bool embedded);

  // The queued shapes, leaving none; warns once about shapes dropped since the last take.
  CursorShapes take_shapes();
  HostPointer pointer() const;
  bool embedded() const;

  // A new attempt: its generation, no queued shapes, visibility unknown.
  void begin_attempt();

 private:
  void refuse_shape(const protocol::MediaHostToClient::CursorShape& shape, uint64_t bytes)
      TAVREN_EXCLUDES(mutex_);

  mutable platform::Mutex mutex_;
  std::deque<std::pair<uint64_t, media::CursorImage>> shapes_ TAVREN_GUARDED_BY(mutex_);
  uint64_t dropped_ TAVREN_GUARDED_BY(mutex_) = 0;
  std::set<uint64_t> refused_serials_ TAVREN_GUARDED_BY(mutex_);
  HostPointer pointer_ TAVREN_GUARDED_BY(mutex_);
  uint64_t generation_ TAVREN_GUARDED_BY(mutex_) = 0;
  bool embedded_ TAVREN_GUARDED_BY(mutex_) = false;
};

// The sink one attempt hands its media session; making it starts the attempt's generation.
std::shared_ptr<media::HostCursorSink> host_cursor_sink(std::shared_ptr<HostCursorState> state);

}  // namespace tavren::client
