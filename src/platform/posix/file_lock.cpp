/*
 * Takes an exclusive flock on an open lock file, either at once or by waiting.
 */
#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace tavren::platform {

Result<FileLock> try_lock_file(const File& file) {
  while (::flock(file.fd(), LOCK_EX | LOCK_NB) != 0) {
    // Another open file holds the lock, which is an answer and not an error.
    if (errno == EWOULDBLOCK) return FileLock::HeldElsewhere;
    if (errno != EINTR) return os_error(errno);
  }
  return FileLock::Taken;
}

Status lock_file(const File& file) {
  while (::flock(file.fd(), LOCK_EX) != 0) {
    // A signal that interrupts the wait starts it again.
    if (errno != EINTR) return os_error(errno);
  }
  return success();
}

Result<File> open_lock_file(const std::filesystem::path& path) {
  File file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!file.is_open()) return os_error(errno);
  return file;
}

}  // namespace tavren::platform
