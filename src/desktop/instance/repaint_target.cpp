/*
 * Lets another thread wake the window through a context shared under a mutex.
 */
#include "desktop/instance/repaint_target.hpp"

namespace tavren::desktop {

void RepaintTarget::store(std::shared_ptr<UiContext> ui) {
  platform::MutexLock lock(mutex);
  context = std::move(ui);
}

void RepaintTarget::request_repaint() {
  // This share keeps the context alive while it is called outside the lock.
  std::shared_ptr<UiContext> ui;
  {
    platform::MutexLock lock(mutex);
    ui = context;
  }
  if (ui) ui->request_repaint();
}

}  // namespace tavren::desktop
