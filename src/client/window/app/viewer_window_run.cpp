/*
 * Connects the event loop to the viewer's handlers. ViewerLoop owns the ViewerApp and passes it to
 * the handler for each callback, so state carries over from one event to the next.
 */
#include "client/window/app/viewer_window_run.hpp"

#include <memory>

#include "client/window/app/viewer_handlers.hpp"
#include "client/window/system/system_clipboard_text.hpp"
#include "client/window/system/window_library.hpp"

namespace tavren::client {
namespace {

class ViewerLoop final : public EventLoopHandler {
 public:
  // The reader is set before the loop gets this handler, so no event finds it missing.
  explicit ViewerLoop(ViewerAppSetup setup) : app_(std::move(setup)) {
    app_.set_clipboard_reader(system_clipboard_text);
  }
  void resumed(WindowLibrary& loop) override { handle_resumed(app_, loop); }
  void window_event(WindowLibrary& loop, WindowId window, const WindowEvent& event) override {
    handle_window_event(app_, loop, window, event);
  }
  void about_to_wait(WindowLibrary& loop) override { handle_about_to_wait(app_, loop); }

 private:
  ViewerApp app_;
};

}  // namespace

Status run_viewer_window(ViewerAppSetup setup) {
  // Once the loop has gone, nobody answers the session's clipboard calls.
  struct CloseOnEnd {
    // A reference of its own, copied before the setup is moved into the loop. The destructor
    // closes the clipboard on every return, including a failed start.
    std::shared_ptr<MainThreadClipboard> clipboard;
    ~CloseOnEnd() {
      if (clipboard) clipboard->close();
    }
  } close_on_end{setup.clipboard};
  return run_event_loop(std::make_unique<ViewerLoop>(std::move(setup)));
}

}  // namespace tavren::client
