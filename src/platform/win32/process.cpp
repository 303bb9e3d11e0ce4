/*
 * Returns the calling process's id as the system reports it.
 */
#include "platform/process.hpp"

#include <windows.h>

namespace tavren::platform {

uint32_t process_id() {
  return ::GetCurrentProcessId();
}

}  // namespace tavren::platform
