/*
 * Takes exclusive whole-file locks with LockFileEx, either giving up at once or waiting, and opens
 * the files meant to carry them.
 */
#include "platform/file_lock.hpp"

#include <windows.h>

namespace tavren::platform {

Result<FileLock> try_lock_file(const File& file) {
  // Offset zero with both length halves at MAXDWORD covers any contents, even of an empty file.
  OVERLAPPED whole_file{};
  if (::LockFileEx(file.handle(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &whole_file)) {
    return FileLock::Taken;
  }
  const DWORD code = ::GetLastError();
  if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return FileLock::HeldElsewhere;
  return os_error(static_cast<int>(code));
}

Status lock_file(const File& file) {
  OVERLAPPED whole_file{};
  if (!::LockFileEx(file.handle(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole_file)) {
    return last_os_error();
  }
  return success();
}

Result<File> open_lock_file(const std::filesystem::path& path) {
  // Sharing everything lets several processes open the file, so they compete at the lock, not
  // here. OPEN_ALWAYS creates a missing file and keeps an existing one's contents.
  File file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_open()) return last_os_error();
  return file;
}

}  // namespace tavren::platform
