// Sends key events straight to one X window, as a keyboard in front of the window manager
// would: the X server delivers them to that window alone, so no key grab of the window
// manager takes them on the way (an input-injecting tool's keys go through those grabs).
//   tavren-x-send-keys <window> <+keysym|-keysym>...
// "+Alt_L" presses, "-Alt_L" releases; each event carries the modifiers held before it.

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

unsigned modifier_mask(KeySym key) {
  switch (key) {
    case XK_Shift_L:
    case XK_Shift_R:
      return ShiftMask;
    case XK_Control_L:
    case XK_Control_R:
      return ControlMask;
    case XK_Alt_L:
    case XK_Alt_R:
      return Mod1Mask;
    case XK_Super_L:
    case XK_Super_R:
      return Mod4Mask;
    default:
      return 0;
  }
}

bool send_key(Display* display, Window window, KeySym key, bool pressed, unsigned state) {
  XKeyEvent event{};
  event.type = pressed ? KeyPress : KeyRelease;
  event.display = display;
  event.window = window;
  event.root = DefaultRootWindow(display);
  event.time = CurrentTime;
  event.same_screen = True;
  event.state = state;
  event.keycode = XKeysymToKeycode(display, key);
  if (event.keycode == 0) return false;
  return XSendEvent(display, window, True, pressed ? KeyPressMask : KeyReleaseMask,
                    reinterpret_cast<XEvent*>(&event)) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <window> <+keysym|-keysym>...\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "no X display\n");
    return 2;
  }
  const Window window = std::strtoul(argv[1], nullptr, 0);
  unsigned held = 0;
  int status = 0;
  for (int i = 2; i < argc && status == 0; ++i) {
    const std::string step = argv[i];
    const KeySym key = step.size() > 1 ? XStringToKeysym(step.c_str() + 1) : NoSymbol;
    if ((step[0] != '+' && step[0] != '-') || key == NoSymbol ||
        !send_key(display, window, key, step[0] == '+', held)) {
      std::fprintf(stderr, "cannot send %s\n", step.c_str());
      status = 1;
    } else if (step[0] == '+') {
      held |= modifier_mask(key);
    } else {
      held &= ~modifier_mask(key);
    }
  }
  XSync(display, False);
  XCloseDisplay(display);
  return status;
}
