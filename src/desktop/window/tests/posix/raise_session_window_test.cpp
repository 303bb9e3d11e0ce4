#include "desktop/window/tickets/raise_session_window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "support/child_process.hpp"
#include "support/result_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "support/x_test_server.hpp"

// Last: Xlib's macros (None, Status, Bool) would rename what follows them.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on

namespace tavren::desktop {
namespace {

using namespace std::chrono_literals;
using tavren::testing::ChildProcess;
using tavren::testing::IsOk;
using tavren::testing::wait_until;

// Top-level windows claiming a process id, on a display the test owns.
class TestWindows {
 public:
  explicit TestWindows(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
  ~TestWindows() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  TestWindows(const TestWindows&) = delete;
  TestWindows& operator=(const TestWindows&) = delete;

  bool open() const { return display_ != nullptr; }

  Window make(unsigned long pid, bool map = true, Window transient_for = 0) {
    const Window root = DefaultRootWindow(display_);
    const Window window = XCreateSimpleWindow(display_, root, 10, 10, 200, 150, 0, 0, 0);
    const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", False);
    XChangeProperty(display_, window, pid_atom, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    if (transient_for != 0) XSetTransientForHint(display_, window, transient_for);
    if (map) XMapWindow(display_, window);
    XFlush(display_);
    return window;
  }

  // The window the manager reports as active.
  Window active() {
    const Atom atom = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window found = 0;
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), atom, 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr && count == 1) {
      found = *reinterpret_cast<Window*>(data);
    }
    if (data != nullptr) XFree(data);
    return found;
  }

  bool viewable(Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
  }

  // As a person minimises it: the ICCCM request to the window manager.
  void minimise(Window window) {
    XIconifyWindow(display_, window, DefaultScreen(display_));
    XFlush(display_);
  }

  // Asks the window manager to move the window to another workspace.
  void to_workspace(Window window, long workspace) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "_NET_WM_DESKTOP", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = workspace;
    event.xclient.data.l[1] = 2;
    XSendEvent(display_, DefaultRootWindow(display_), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display_);
  }

  bool managed(Window window) {
    const Atom atom = XInternAtom(display_, "_NET_CLIENT_LIST", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), atom, 0, 1024, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
      const auto* windows = reinterpret_cast<const Window*>(data);
      for (unsigned long i = 0; i < count; ++i)
        found = found || windows[i] == window;
    }
    if (data != nullptr) XFree(data);
    return found;
  }

 private:
  Display* display_;
};

TEST(RaiseSessionWindow, AsksTheWindowManagerToActivateTheProcesssShownWindow) {
  auto x = tavren::testing::XTestServer::start("800x600x24");
  ASSERT_THAT(x, IsOk());
  tavren::testing::ScopedEnv env;
  env.set("DISPLAY", x->display());
  TestWindows windows(x->display());
  ASSERT_TRUE(windows.open());
  const Window viewer = windows.make(4242);
  // Without an EWMH window manager there is nothing to ask.
  EXPECT_FALSE(raise_session_window(4242));

  auto wm = ChildProcess::start({"openbox"});
  ASSERT_THAT(wm, IsOk());
  ASSERT_TRUE(wait_until([&] { return windows.managed(viewer); }, 30s, 5ms));
  const Window other = windows.make(5151);
  ASSERT_TRUE(wait_until([&] { return windows.active() == other; }, 30s, 5ms));

  EXPECT_TRUE(raise_session_window(4242));
  EXPECT_TRUE(wait_until([&] { return windows.active() == viewer; }, 30s, 5ms));

  // Minimised, or on another workspace, the manager unmaps it; raised, it is back on
  // screen and active.
  windows.minimise(viewer);
  ASSERT_TRUE(wait_until([&] { return !windows.viewable(viewer); }, 30s, 5ms));
  EXPECT_TRUE(raise_session_window(4242));
  EXPECT_TRUE(wait_until([&] { return windows.viewable(viewer); }, 30s, 5ms));
  EXPECT_TRUE(wait_until([&] { return windows.active() == viewer; }, 30s, 5ms));
  windows.to_workspace(viewer, 1);
  ASSERT_TRUE(wait_until([&] { return !windows.viewable(viewer); }, 30s, 5ms));
  EXPECT_TRUE(raise_session_window(4242));
  EXPECT_TRUE(wait_until([&] { return windows.viewable(viewer); }, 30s, 5ms));
  EXPECT_TRUE(wait_until([&] { return windows.active() == viewer; }, 30s, 5ms));

  // A process whose only windows are a dialog and a hidden one has none to raise; nor has
  // one with no window at all.
  windows.make(6161, true, viewer);
  windows.make(6161, false);
  EXPECT_FALSE(raise_session_window(6161));
  EXPECT_FALSE(raise_session_window(7171));
}

}  // namespace
}  // namespace tavren::desktop
