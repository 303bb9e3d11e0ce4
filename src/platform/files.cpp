/*
 * Finds the I/O kind in an error chain and manages a file handle's ownership.
 */
#include "platform/files.hpp"

namespace tavren::platform {

std::optional<IoErrorKind> io_error_kind(const Error& error) {
  if (const auto* io = error.find<IoError>()) return io->kind;
  return std::nullopt;
}

File& File::operator=(File&& other) noexcept {
  // Without this check, a self-move would close the handle.
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kNoHandle);
  }
  return *this;
}

File::~File() {
  close();
}

}  // namespace tavren::platform
