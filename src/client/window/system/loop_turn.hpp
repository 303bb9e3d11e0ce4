#pragma once

#include <chrono>

#include "client/window/system/window_library.hpp"

namespace tavren::client {

// The window system as one turn of the event loop sees it.
class LoopSource {
 public:
  virtual ~LoopSource() = default;
  // Delivers every waiting event; whether there was one.
  virtual bool pump() = 0;
  // Runs the redraws asked for since the last time; whether there was one.
  virtual bool deliver_redraws() = 0;
  // Shows the frames the redraws drew once the GPU has finished them, delivering the events
  // that come meanwhile; whether there was one.
  virtual bool show_drawn() = 0;
  // Whether a redraw was asked for that has not run yet.
  virtual bool redraw_pending() const = 0;
  virtual bool exit_requested() const = 0;
  // Until an event or a wake-up comes, at most `limit`.
  virtual void rest(std::chrono::milliseconds limit) = 0;
};

// A turn with nothing to do rests until the next event, at most this long, rather than
// spinning a core: the handlers' clocks still run at every turn.
inline constexpr std::chrono::milliseconds kIdleRest{1};

// One turn of the loop: the waiting events, the tick, the redraws asked for, then their frames
// shown (the events that come while the GPU draws are delivered before the swap). It rests
// only when it did nothing and no redraw waits; a picture decoded during the rest wakes it
// and is drawn in the next turn, whose tick asks for it. Whether the loop goes on.
bool run_loop_turn(LoopSource& source, EventLoopHandler& handler, WindowLibrary& library);

}  // namespace tavren::client
