/*
 * Reads file details and folder listings, and writes whole files, by direct POSIX calls whose
 * errno becomes the returned error.
 */
#include "platform/file_info.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/files.hpp"

namespace tavren::platform {
namespace {

FileInfo info_of(const struct stat& st) {
  FileInfo info;
  // Seconds and nanoseconds are added before the cast to the clock's own tick: 5 s and 250,000,000
  // ns give 5.25 s after the epoch.
  info.modified = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  info.directory = S_ISDIR(st.st_mode);
  return info;
}

}  // namespace

Result<FileInfo> file_info(const std::filesystem::path& path) {
  struct stat st {};
  // stat follows symbolic links, so the details are those of the target, and a dangling link is an
  // error.
  if (::stat(path.c_str(), &st) != 0) return os_error(errno);
  return info_of(st);
}

Result<FileInfo> file_info(const File& file) {
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0) return os_error(errno);
  return info_of(st);
}

Result<std::vector<NativeString>> list_directory(const std::filesystem::path& path) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
  if (!dir) return os_error(errno);
  std::vector<NativeString> names;
  // readdir returns null both at the end and on failure; errno, cleared first, tells the two apart
  // after the loop.
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return os_error(errno);
  return names;
}

Status write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return os_error(errno);
  // The File owns the descriptor from here, so it is closed whether or not the write succeeds.
  File file(fd);
  return file.write_all(bytes);
}

}  // namespace tavren::platform
