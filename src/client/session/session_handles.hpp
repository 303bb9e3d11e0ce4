#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/audio/playback_volume.hpp"
#include "client/session/connection_status.hpp"
#include "client/session/host_cursor_state.hpp"
#include "media/decode/frame_arrivals.hpp"
#include "media/decode/frame_map.hpp"
#include "media/decode/statistics_rings.hpp"
#include "media/session/host_layout_cell.hpp"
#include "media/window_queues/session_command.hpp"
#include "media/window_queues/session_queues.hpp"
#include "platform/locked_slot.hpp"
#include "platform/unbounded_queue.hpp"
#include "protocol/media/input_event.hpp"
#include "protocol/media/media_records.hpp"

namespace tavren::client {

using media::SessionCommand;
using media::StatisticsRings;

// Why the session is over, or why the network side never started; written once a reason
// is known and never emptied.
class ErrorSlot {
 public:
  void set(std::string sentence) { text_.replace(std::move(sentence)); }
  std::optional<std::string> get() const { return text_.copy(); }

 private:
  platform::LockedSlot<std::optional<std::string>> text_;
};

using media::InputEventQueue;
using media::SessionCommandQueue;

// The window's inner size as one value: width × 2^32 + height; 0 means no size yet.
class RenderTargetCell {
 public:
  void store(uint32_t width, uint32_t height) {
    value_.store((uint64_t{width} << 32) | height, std::memory_order_relaxed);
  }
  std::optional<std::pair<uint32_t, uint32_t>> load() const;

 private:
  std::atomic<uint64_t> value_{0};
};

// The cells the window and the network side share for one viewer run, made once by the
// session runner; each side keeps a reference.
struct SessionHandles {
  platform::LockedSlot<ConnectionStatus> status{Connecting{}};
  ErrorSlot error_slot;
  std::shared_ptr<StatisticsRings> statistics = std::make_shared<StatisticsRings>();
  platform::LockedSlot<std::optional<InputEventQueue::Sender>> input_sender;
  platform::LockedSlot<std::optional<SessionCommandQueue::Sender>> command_sender;
  // The host's monitors as the running session last heard them.
  std::shared_ptr<media::HostLayoutCell> host_monitors = std::make_shared<media::HostLayoutCell>();
  std::shared_ptr<HostCursorState> host_cursor = std::make_shared<HostCursorState>();
  RenderTargetCell render_target;
  std::shared_ptr<media::FrameMap> frame_map = std::make_shared<media::FrameMap>();
  // When the frames' packets were read, for the time from read to shown.
  std::shared_ptr<media::FrameArrivals> arrivals = std::make_shared<media::FrameArrivals>();
  // The running attempt's playback volume; empty between attempts.
  platform::LockedSlot<std::optional<VolumeCell>> volume;
};

// Fire and forget: dropped while no session runs or once its queue closed.
void send_input_event(SessionHandles& handles, protocol::InputEvent event);
void send_session_command(SessionHandles& handles, SessionCommand command);

}  // namespace tavren::client
