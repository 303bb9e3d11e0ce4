/*
 * Gives the id of the calling process as an unsigned number.
 */
#include "platform/process.hpp"

#include <unistd.h>

namespace tavren::platform {

uint32_t process_id() {
  return static_cast<uint32_t>(::getpid());
}

}  // namespace tavren::platform
