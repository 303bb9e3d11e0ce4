#pragma once

#include <cstdint>

#include "protocol/media/media_host_messages.hpp"

namespace tavren::media {

// Where the host's pointer goes: the window draws it. Called on the network side; the
// window reads what it stored from its own thread.
class HostCursorSink {
 public:
  virtual ~HostCursorSink() = default;
  // Only well-formed shapes arrive here: width × height × 4 bytes of RGBA, not empty.
  virtual void push_cursor_shape(const protocol::MediaHostToClient::CursorShape& shape) = 0;
  virtual void set_cursor_state(uint64_t serial, uint16_t x, uint16_t y, bool visible) = 0;
  virtual void set_cursor_embedded(bool embedded) = 0;
};

}  // namespace tavren::media
