/*
 * Finds the running program through Linux's /proc/self/exe link and leaves program names without a
 * suffix.
 */
#include "platform/executable.hpp"

#include <unistd.h>

#include <string>

namespace tavren::platform {

std::optional<std::filesystem::path> executable_path() {
  std::string buffer(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // A full buffer may be a cut path.
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return std::nullopt;
  // readlink adds no terminating null; its count, say 20, cuts the 4096 bytes to the path.
  buffer.resize(static_cast<size_t>(n));
  return std::filesystem::path(buffer);
}

std::string program_file_name(std::string_view name) {
  return std::string(name);
}

}  // namespace tavren::platform
