/*
 * Tells whether a process owns a listening loopback socket on a port. The inodes of such sockets
 * come from the system's TCP table and are then looked for among the links in the process's fd
 * folder.
 */
#include "platform/socket_owner.hpp"

#include <string>
#include <system_error>

#include <fmt/format.h>

#include "platform/file_info.hpp"
#include "platform/files.hpp"

namespace tavren::platform {

Result<bool> process_listens_on_loopback(uint32_t pid, uint16_t port,
                                         const std::filesystem::path& proc) {
  TAVREN_ASSIGN_OR_RETURN(const std::string table, read_file(proc / "net" / "tcp"));
  const std::vector<uint64_t> inodes = loopback_listener_inodes(table, port);
  // With no listener on the port, the process need not be examined.
  if (inodes.empty()) return false;
  const auto fd_dir = proc / std::to_string(pid) / "fd";
  auto names = list_directory(fd_dir);
  if (!names.ok()) {
    // Gone, or another user's: either way not the process we are looking for.
    if (const auto kind = io_error_kind(names.error());
        kind == IoErrorKind::NotFound || kind == IoErrorKind::PermissionDenied) {
      return false;
    }
    return std::move(names).error();
  }
  for (const auto& name : *names) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(fd_dir / name, ec);
    // A descriptor may be closed between the listing and this read, so it is skipped.
    if (ec) continue;
    for (const uint64_t inode : inodes) {
      // A socket's link reads like socket:[4021], where the number is its inode.
      if (target.native() == fmt::format("socket:[{}]", inode)) return true;
    }
  }
  return false;
}

}  // namespace tavren::platform
