// Drops one file on an X window through the XDND protocol (version 5 or what the window
// takes), as a file manager would: tavren-x-drop <window id> <path>. It enters the window,
// moves to its middle, drops once the window accepts, hands over the file as a text/uri-list
// when asked, and ends with 0 once the window says it has finished. Exit codes: 2 for bad
// arguments or no display, 3 when the window takes no drops, 4 when it refused this one,
// 5 when it stopped answering.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr long kOurVersion = 5;
constexpr auto kAnswerLimit = std::chrono::seconds(20);

struct Atoms {
  explicit Atoms(Display* display)
      : aware(XInternAtom(display, "XdndAware", False)),
        enter(XInternAtom(display, "XdndEnter", False)),
        position(XInternAtom(display, "XdndPosition", False)),
        status(XInternAtom(display, "XdndStatus", False)),
        drop(XInternAtom(display, "XdndDrop", False)),
        finished(XInternAtom(display, "XdndFinished", False)),
        selection(XInternAtom(display, "XdndSelection", False)),
        copy(XInternAtom(display, "XdndActionCopy", False)),
        uri_list(XInternAtom(display, "text/uri-list", False)) {}
  Atom aware, enter, position, status, drop, finished, selection, copy, uri_list;
};

// "file://" and the path, with every byte but the unreserved ones and '/' escaped.
std::string file_uri(const std::string& path) {
  std::string uri = "file://";
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += char(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri + "\r\n";
}

// The XDND version the window takes; 0 when it takes no drops.
long aware_version(Display* display, Window window, const Atoms& atoms) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, atoms.aware, 0, 1, False, XA_ATOM, &type, &format, &count,
                         &after, &data) != Success ||
      data == nullptr) {
    return 0;
  }
  const long version = count == 1 && format == 32 ? *reinterpret_cast<long*>(data) : 0;
  XFree(data);
  return version;
}

void send_message(Display* display, Window target, Atom type, long l0, long l1, long l2,
                  long l3 = 0, long l4 = 0) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.display = display;
  event.xclient.window = target;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = l0;
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  event.xclient.data.l[3] = l3;
  event.xclient.data.l[4] = l4;
  XSendEvent(display, target, False, NoEventMask, &event);
  XFlush(display);
}

// The next event, or false once the limit has passed.
bool next_event(Display* display, XEvent& event, std::chrono::steady_clock::time_point limit) {
  while (XPending(display) == 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        limit - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd wait{ConnectionNumber(display), POLLIN, 0};
    ::poll(&wait, 1, int(left.count()));
  }
  XNextEvent(display, &event);
  return true;
}

// Hands the uri-list to a window that asked for our selection.
void answer_request(Display* display, const XSelectionRequestEvent& request, const Atoms& atoms,
                    const std::string& uris) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = display;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.time = request.time;
  reply.xselection.property = None;
  if (request.target == atoms.uri_list && request.property != None) {
    XChangeProperty(display, request.requestor, request.property, atoms.uri_list, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(uris.data()),
                    int(uris.size()));
    reply.xselection.property = request.property;
  }
  XSendEvent(display, request.requestor, False, NoEventMask, &reply);
  XFlush(display);
}

int drop(Display* display, Window target, const std::string& path) {
  const Atoms atoms(display);
  const long version = std::min(aware_version(display, target, atoms), kOurVersion);
  if (version < 3) {
    std::fprintf(stderr, "the window takes no drops\n");
    return 3;
  }
  const Window root = DefaultRootWindow(display);
  const Window source = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, atoms.selection, source, CurrentTime);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, target, &attributes);
  int x = 0, y = 0;
  Window child = None;
  XTranslateCoordinates(display, target, root, attributes.width / 2, attributes.height / 2, &x, &y,
                        &child);

  send_message(display, target, atoms.enter, long(source), version << 24, long(atoms.uri_list));
  send_message(display, target, atoms.position, long(source), 0, (long(x) << 16) | long(y),
               CurrentTime, long(atoms.copy));
  const std::string uris = file_uri(path);
  const auto limit = std::chrono::steady_clock::now() + kAnswerLimit;
  bool dropped = false;
  XEvent event{};
  while (next_event(display, event, limit)) {
    if (event.type == SelectionRequest) {
      answer_request(display, event.xselectionrequest, atoms, uris);
      continue;
    }
    if (event.type != ClientMessage || event.xclient.window != source) continue;
    const Atom type = event.xclient.message_type;
    if (type == atoms.status && !dropped) {
      if ((event.xclient.data.l[1] & 1) == 0) {
        send_message(display, target, XInternAtom(display, "XdndLeave", False), long(source), 0, 0);
        std::fprintf(stderr, "the window refused the drop\n");
        return 4;
      }
      send_message(display, target, atoms.drop, long(source), 0, CurrentTime);
      dropped = true;
    } else if (type == atoms.finished) {
      return 0;
    }
  }
  std::fprintf(stderr, "the window stopped answering (%s)\n", dropped ? "dropped" : "entered");
  return 5;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tavren-x-drop <window id> <path>\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "no X display\n");
    return 2;
  }
  const Window target = Window(std::strtoul(argv[1], nullptr, 0));
  const int status = drop(display, target, argv[2]);
  XCloseDisplay(display);
  return status;
}
