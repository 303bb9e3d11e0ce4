/*
 * Opens a C stream with fopen, which returns null on failure.
 */
#include "platform/stdio_file.hpp"

namespace tavren::platform {

std::FILE* open_stdio_file(const std::filesystem::path& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

}  // namespace tavren::platform
