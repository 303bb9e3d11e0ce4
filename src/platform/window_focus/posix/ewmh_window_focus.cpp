#include "platform/window_focus/window_focus.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <optional>
#include <vector>

namespace tavren::platform {
namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// A window may go away between listing and asking about it; Xlib's default handler would
// end the process for that.
int ignore_x_error(Display*, XErrorEvent*) {
  return 0;
}

class QuietErrors {
 public:
  explicit QuietErrors(Display* display)
      : display_(display), previous_(XSetErrorHandler(ignore_x_error)) {}
  ~QuietErrors() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  Display* display_;
  int (*previous_)(Display*, XErrorEvent*);
};

// The values of a 32-bit property (windows or cardinals), as Xlib gives them: longs.
std::vector<unsigned long> long_property(Display* display, Window window, Atom property,
                                         Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, type, &actual, &format,
                         &count, &after, &data) == Success &&
      data != nullptr && actual == type && format == 32) {
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    values.assign(longs, longs + count);
  }
  if (data != nullptr) XFree(data);
  return values;
}

bool ewmh_manager_runs(Display* display, Window root) {
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  return check != None && !long_property(display, root, check, XA_WINDOW).empty();
}

// Shown by its program: on screen, or minimised or on another workspace, where the window
// manager unmaps it but keeps its ICCCM state Normal or Iconic. A window its program hid
// is Withdrawn.
bool is_shown(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
  if (attributes.map_state == IsViewable) return true;
  const Atom wm_state = XInternAtom(display, "WM_STATE", True);
  if (wm_state == None) return false;
  const auto state = long_property(display, window, wm_state, wm_state);
  return !state.empty() && (state.front() == NormalState || state.front() == IconicState);
}

bool is_shown_window_of(Display* display, Window window, Atom pid_atom, uint32_t pid) {
  const auto pids = long_property(display, window, pid_atom, XA_CARDINAL);
  if (pids.empty() || pids.front() != pid) return false;
  Window owner = None;
  if (XGetTransientForHint(display, window, &owner) != 0) return false;
  return is_shown(display, window);
}

std::optional<Window> find_window(Display* display, Window root, uint32_t pid) {
  const Atom list = XInternAtom(display, "_NET_CLIENT_LIST", True);
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
  if (list == None || pid_atom == None) return std::nullopt;
  for (unsigned long window : long_property(display, root, list, XA_WINDOW)) {
    if (is_shown_window_of(display, Window(window), pid_atom, pid)) return Window(window);
  }
  return std::nullopt;
}

// A request to the window manager, as EWMH's pagers make them.
void send_to_manager(Display* display, Window root, Window window, const char* message,
                     long first) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, message, False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = first;
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// A window on another workspace is activated there, out of sight: its workspace comes first.
void show_its_workspace(Display* display, Window root, Window window) {
  const Atom desktop = XInternAtom(display, "_NET_WM_DESKTOP", True);
  const Atom current = XInternAtom(display, "_NET_CURRENT_DESKTOP", True);
  if (desktop == None || current == None) return;
  const auto its = long_property(display, window, desktop, XA_CARDINAL);
  const auto shown = long_property(display, root, current, XA_CARDINAL);
  constexpr unsigned long kEveryWorkspace = 0xFFFFFFFF;
  if (its.empty() || shown.empty() || its.front() == kEveryWorkspace ||
      its.front() == shown.front()) {
    return;
  }
  send_to_manager(display, root, root, "_NET_CURRENT_DESKTOP", long(its.front()));
}

void ask_to_activate(Display* display, Window root, Window window) {
  show_its_workspace(display, root, window);
  // As from a pager (the user asked for it elsewhere), which the manager honours for a
  // minimised window too: it restores it.
  send_to_manager(display, root, window, "_NET_ACTIVE_WINDOW", 2);
}

}  // namespace

bool raise_process_window(uint32_t pid) {
  DisplayHandle display(XOpenDisplay(nullptr));
  if (!display) return false;
  const Window root = DefaultRootWindow(display.get());
  QuietErrors quiet(display.get());
  if (!ewmh_manager_runs(display.get(), root)) return false;
  const auto window = find_window(display.get(), root, pid);
  if (!window) return false;
  ask_to_activate(display.get(), root, *window);
  XFlush(display.get());
  return true;
}

}  // namespace tavren::platform
