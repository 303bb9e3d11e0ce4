#include "platform/private_folder.hpp"

#include <windows.h>

#include "platform/files.hpp"

namespace tavren::platform {

// The user's folders under the profile inherit an access list that admits only the user, the
// system and administrators; a folder made here keeps what it inherits.
Status make_private_directory(const std::filesystem::path& path) {
  TAVREN_RETURN_IF_ERROR(make_directories(path));
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_os_error();
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return os_error(ERROR_DIRECTORY);
  return success();
}

}  // namespace tavren::platform
