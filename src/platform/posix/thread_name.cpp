/*
 * Names a thread; Linux refuses names over 15 bytes, and that failure is ignored.
 */
#include "platform/thread_name.hpp"

#include <pthread.h>

namespace tavren::platform {

void name_thread(std::thread::native_handle_type thread, const char* name) {
  (void)pthread_setname_np(thread, name);
}

}  // namespace tavren::platform
