#include "client/window/system/loop_turn.hpp"

namespace tavren::client {

bool run_loop_turn(LoopSource& source, EventLoopHandler& handler, WindowLibrary& library) {
  bool busy = source.pump();
  if (source.exit_requested()) return false;
  // Before the redraws, so that what the tick asks for is drawn in this turn.
  handler.about_to_wait(library);
  if (source.exit_requested()) return false;
  busy = source.deliver_redraws() || busy;
  if (source.exit_requested()) return false;
  busy = source.show_drawn() || busy;
  if (source.exit_requested()) return false;
  if (!busy && !source.redraw_pending()) source.rest(kIdleRest);
  return !source.exit_requested();
}

}  // namespace tavren::client
