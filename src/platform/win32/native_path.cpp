/*
 * Converts between the program's native strings and filesystem paths, whose native form on Windows
 * is wide text.
 */
#include "platform/native_path.hpp"

#include "platform/win32/wide.hpp"

namespace tavren::platform {

std::filesystem::path path_from_native(const NativeString& native) {
  return std::filesystem::path(win32::to_wide(native));
}

NativeString native_of_path(const std::filesystem::path& path) {
  return win32::from_wide(path.native());
}

}  // namespace tavren::platform
