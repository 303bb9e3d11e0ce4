#pragma once

#include <memory>

#include "platform/mutex.hpp"

namespace tavren::desktop {

// The window's UI context as far as other threads need it: a way to wake the window.
class UiContext {
 public:
  virtual ~UiContext() = default;
  // Asks for a redraw soon; callable from any thread.
  virtual void request_repaint() = 0;
};

// Empty until the window stores its UI context here; the listener wakes the window
// through it. The mutex is held only to take a share of the context.
struct RepaintTarget {
  platform::Mutex mutex;
  std::shared_ptr<UiContext> context TAVREN_GUARDED_BY(mutex);

  void store(std::shared_ptr<UiContext> ui);
  // Wakes the window when it has stored its context.
  void request_repaint();
};

using SharedRepaintTarget = std::shared_ptr<RepaintTarget>;

}  // namespace tavren::desktop
