/*
 * Reads a path's permission bits with stat, following links; a failed stat gives nullopt.
 */
#include "support/file_mode.hpp"

#include <sys/stat.h>

namespace tavren::testing {

std::optional<unsigned> posix_mode(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  // Drops the file type: 0100644 becomes 0644.
  return static_cast<unsigned>(info.st_mode & 07777);
}

}  // namespace tavren::testing
