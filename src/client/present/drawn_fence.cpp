#include "client/present/native/drawn_fence.hpp"

#include <memory>
#include <type_traits>

#include "client/present/native/gl.hpp"

namespace tavren::client {

SwapQueue::Drawn fence_after_drawing() {
  // Deleted with the last copy; a context already gone takes its fences with it.
  std::shared_ptr<std::remove_pointer_t<GLsync>> fence(
      gl::FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0), gl::DeleteSync);
  // Sets the GPU to work now rather than at the swap.
  gl::Flush();
  return [fence](std::chrono::microseconds within) {
    const auto limit = std::chrono::duration_cast<std::chrono::nanoseconds>(within).count();
    // A failed wait counts as finished: the swap waits for the GPU in any case.
    return gl::ClientWaitSync(fence.get(), 0, GLuint64(limit)) != GL_TIMEOUT_EXPIRED;
  };
}

}  // namespace tavren::client
