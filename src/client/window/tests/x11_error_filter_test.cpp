#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/window/system/x11_error_filter.hpp"
#include "support/x_test_server.hpp"

// Last: Xlib's macros (None, Status) would rename what the headers above declare.
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace tavren::client {
namespace {

std::vector<unsigned char> requests_that_failed;

int record_error(Display*, XErrorEvent* error) {
  requests_that_failed.push_back(error->request_code);
  return 0;
}

struct CloseDisplay {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// A window made and destroyed again: an id the server no longer knows.
::Window closed_window(Display* display) {
  const ::Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(display, window);
  XSync(display, False);
  return window;
}

TEST(X11ErrorFilter, AnEventSentToAClosedWindowIsDroppedAndOtherErrorsStillReachTheHandler) {
  auto server = testing::XTestServer::start();
  ASSERT_TRUE(server.ok()) << server.error().message();
  const std::unique_ptr<Display, CloseDisplay> display(XOpenDisplay(server->display().c_str()));
  ASSERT_NE(display, nullptr);
  XSetErrorHandler(record_error);
  drop_x11_events_to_closed_windows();
  drop_x11_events_to_closed_windows();  // a second start of the window system

  const ::Window gone = closed_window(display.get());
  XEvent wakeup{};
  wakeup.xclient.type = ClientMessage;
  wakeup.xclient.window = gone;
  wakeup.xclient.format = 32;
  XSendEvent(display.get(), gone, False, NoEventMask, &wakeup);
  XSync(display.get(), False);
  EXPECT_TRUE(requests_that_failed.empty()) << "Xlib's default handler would end the program";

  Window root = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  XGetGeometry(display.get(), gone, &root, &x, &y, &width, &height, &border, &depth);
  XSync(display.get(), False);
  EXPECT_EQ(requests_that_failed, std::vector<unsigned char>{X_GetGeometry});
  XSetErrorHandler(nullptr);
}

}  // namespace
}  // namespace tavren::client
