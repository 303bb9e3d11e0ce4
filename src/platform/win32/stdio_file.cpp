/*
 * Opens a C stream by its wide path, with the mode text converted to UTF-16.
 */
#include "platform/stdio_file.hpp"

#include <string>

#include "platform/win32/wide.hpp"

namespace tavren::platform {

std::FILE* open_stdio_file(const std::filesystem::path& path, const char* mode) {
  return ::_wfopen(path.c_str(), win32::to_wide(mode).c_str());
}

}  // namespace tavren::platform
