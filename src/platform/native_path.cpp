/*
 * Converts by way of NativeString; path_text is lossy, so its result may name another path.
 */
#include "platform/native_path.hpp"

namespace tavren::platform {

std::string path_text(const std::filesystem::path& path) {
  return utf8_lossy(native_of_path(path));
}

std::filesystem::path path_from_text(std::string_view utf8) {
  return path_from_native(NativeString(utf8));
}

}  // namespace tavren::platform
