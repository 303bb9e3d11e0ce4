/*
 * Converts between paths and native strings without re-encoding, as both hold the same bytes.
 */
#include "platform/native_path.hpp"

namespace tavren::platform {

std::filesystem::path path_from_native(const NativeString& native) {
  return std::filesystem::path(native);
}

NativeString native_of_path(const std::filesystem::path& path) {
  return path.native();
}

}  // namespace tavren::platform
