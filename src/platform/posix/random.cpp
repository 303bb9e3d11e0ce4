/*
 * Fills a buffer from getrandom, going on after short reads and signals until no byte is left; on
 * an error the buffer may be partly filled.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>

#include "platform/files.hpp"

namespace tavren::platform {

Status fill_random(std::span<uint8_t> out) {
  size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return os_error(errno).context("reading the system random source");
    }
    filled += static_cast<size_t>(got);
  }
  return success();
}

}  // namespace tavren::platform
