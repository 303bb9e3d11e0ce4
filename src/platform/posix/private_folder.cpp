/*
 * Makes a folder and then checks its type, owner and mode, in that order.
 */
#include "platform/private_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/files.hpp"

namespace tavren::platform {

Status make_private_directory(const std::filesystem::path& path) {
  TAVREN_RETURN_IF_ERROR(make_directories(path));
  struct stat info {};
  // lstat does not follow a link, so a link at the path itself is refused.
  if (::lstat(path.c_str(), &info) != 0) return os_error(errno);
  if (!S_ISDIR(info.st_mode)) return os_error(ENOTDIR);
  if (info.st_uid != ::getuid()) {
    return os_error(EACCES).context(fmt::format("{} belongs to another user", path.string()));
  }
  // Mode 0755 has 055 left under the mask and becomes 0700.
  if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return os_error(errno);
  return success();
}

}  // namespace tavren::platform
