/*
 * Holds the one click queue, built on the first call.
 */
#include "client/window/menu/menu_events.hpp"

namespace tavren::client {

MenuEventQueue& menu_events() {
  static MenuEventQueue queue;
  return queue;
}

}  // namespace tavren::client
