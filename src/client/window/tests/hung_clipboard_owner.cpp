/*
 * Takes the X CLIPBOARD selection on a connection of its own and leaves that connection's events
 * unread, so a program that asks for the text gets no reply for as long as the object lives.
 */
#include "client/window/tests/hung_clipboard_owner.hpp"

#include <X11/Xlib.h>

namespace tavren::client::testing {

struct HungClipboardOwner::Connection {
  Display* display = nullptr;
  Window window = 0;
};

HungClipboardOwner::HungClipboardOwner() = default;

bool HungClipboardOwner::take(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return false;
  connection_ = std::make_unique<Connection>();
  connection_->display = display;
  connection_->window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), connection_->window,
                     CurrentTime);
  // Its events are never read: every request for the text waits in vain.
  XSync(display, False);
  return true;
}

HungClipboardOwner::~HungClipboardOwner() {
  // Null when take was never called or could not open the display: nothing to close then.
  if (!connection_) return;
  XDestroyWindow(connection_->display, connection_->window);
  XCloseDisplay(connection_->display);
}

}  // namespace tavren::client::testing
