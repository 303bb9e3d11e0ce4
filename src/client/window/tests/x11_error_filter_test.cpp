#include <gtest/gtest.h>

#include <memory>
#include <optional>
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

// A wake-up sent to a closed window, a clipboard answer written into one of its properties, and
// another request on it that fails.
void send_to_closed_window_and_ask_its_geometry(Display* display) {
  const ::Window gone = closed_window(display);
  XEvent wakeup{};
  wakeup.xclient.type = ClientMessage;
  wakeup.xclient.window = gone;
  wakeup.xclient.format = 32;
  XSendEvent(display, gone, False, NoEventMask, &wakeup);
  XSync(display, False);
  const unsigned char text[] = "copied";
  XChangeProperty(display, gone, XInternAtom(display, "TAVREN_SELECTION", False),
                  XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace, text,
                  sizeof text - 1);
  XSync(display, False);
  Window root = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  XGetGeometry(display, gone, &root, &x, &y, &width, &height, &border, &depth);
  XSync(display, False);
}

// As SDL's own handler does: errors go on to the handler that stood before it.
XErrorHandler before_sdl = nullptr;
int sdl_handler(Display* display, XErrorEvent* error) {
  return before_sdl != nullptr ? before_sdl(display, error) : 0;
}

// An X server of its own, the recording handler in place before the filter.
class X11ErrorFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = testing::XTestServer::start();
    ASSERT_TRUE(started.ok()) << started.error().message();
    server_.emplace(std::move(*started));
    display_.reset(XOpenDisplay(server_->display().c_str()));
    ASSERT_NE(display_, nullptr);
    requests_that_failed.clear();
    XSetErrorHandler(record_error);
  }
  void TearDown() override { XSetErrorHandler(nullptr); }

  std::optional<testing::XTestServer> server_;
  std::unique_ptr<Display, CloseDisplay> display_;
};

TEST_F(X11ErrorFilter, AnAnswerToAClosedWindowIsDroppedAndOtherErrorsStillReachTheHandler) {
  drop_x11_answers_to_closed_windows();
  drop_x11_answers_to_closed_windows();  // a second start of the window system

  // Xlib's default handler would have ended the program on the event and on the property.
  send_to_closed_window_and_ask_its_geometry(display_.get());
  EXPECT_EQ(requests_that_failed, std::vector<unsigned char>{X_GetGeometry});
}

// Installed before SDL's start and after it, the filter stands on both sides of SDL's
// handler without passing an error round between them, and it is still in place once SDL
// puts back what it found, as SDL does before it closes its connections.
TEST_F(X11ErrorFilter, HoldsAroundSdlsHandlerAndAfterSdlPutsBackTheOneItFound) {
  drop_x11_answers_to_closed_windows();
  before_sdl = XSetErrorHandler(sdl_handler);
  drop_x11_answers_to_closed_windows();

  send_to_closed_window_and_ask_its_geometry(display_.get());
  EXPECT_EQ(requests_that_failed, std::vector<unsigned char>{X_GetGeometry});

  XSetErrorHandler(before_sdl);
  requests_that_failed.clear();
  send_to_closed_window_and_ask_its_geometry(display_.get());
  EXPECT_EQ(requests_that_failed, std::vector<unsigned char>{X_GetGeometry});
}

}  // namespace
}  // namespace tavren::client
