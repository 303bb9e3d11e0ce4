/*
 * Takes a non-blocking flock, reporting a lock held elsewhere as a result, not an error.
 */
#include "platform/file_lock.hpp"

#include <sys/file.h>

#include <cerrno>

namespace tavren::platform {

Result<FileLock> try_lock_file(const File& file) {
  while (::flock(file.fd(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return FileLock::HeldElsewhere;
    // A signal's interruption just repeats the attempt.
    if (errno != EINTR) return os_error(errno);
  }
  return FileLock::Taken;
}

}  // namespace tavren::platform
