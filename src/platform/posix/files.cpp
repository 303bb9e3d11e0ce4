/*
 * Opens, reads, writes, replaces and removes files through POSIX calls, and turns errno values
 * into the Error that the other platform sources return. A read goes from open_for_reading, which
 * refuses what is not a regular file, to File::read_all, which holds the content to a limit.
 * Failures pass through os_error, which pairs a portable kind with the raw code and its text.
 * Since errno is overwritten by later calls, it is read right after the call that failed.
 */
#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>

#include <fmt/format.h>

#include "platform/native_path.hpp"

namespace tavren::platform {
namespace {

// Sorts errno values into the kinds that callers branch on. ENOTDIR counts as not found, since a
// path that leads through a plain file names nothing.
IoErrorKind kind_of(int code) {
  switch (code) {
    case ENOENT:
    case ENOTDIR:
      return IoErrorKind::NotFound;
    case EEXIST:
      return IoErrorKind::AlreadyExists;
    case EACCES:
    case EPERM:
    case EROFS:
      return IoErrorKind::PermissionDenied;
    default:
      return IoErrorKind::Other;
  }
}

// What a path names when it is not a regular file, for the refusal's text.
std::string_view entry_kind(mode_t mode) {
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "something other than a file";
}

Error not_a_regular_file(mode_t mode) {
  return Error::with(IoError{IoErrorKind::Other, EINVAL},
                     fmt::format("not a regular file but {}; it is not read", entry_kind(mode)));
}

Error too_large(std::uint64_t size, std::size_t limit) {
  return Error::with(
      IoError{IoErrorKind::Other, EFBIG},
      fmt::format("the file is too large to read ({} bytes; at most {})", size, limit));
}

// Looks at the owner's write bit alone: mode 0444 is read-only, 0644 is not. A missing target
// gives false, so replace_file goes on to create it.
bool is_read_only(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0;
}

}  // namespace

std::string os_error_text(int code) {
  return fmt::format("{} (os error {})", std::strerror(code), code);
}

Error os_error(int code) {
  return Error::with(IoError{kind_of(code), code}, os_error_text(code));
}

// Must be called before anything else can change errno.
Error last_os_error() {
  return os_error(errno);
}

void File::close() {
  if (handle_ >= 0) ::close(handle_);
  // Forgotten even if ::close failed, so that a later call cannot close a number the system has
  // since given to another file.
  handle_ = kNoHandle;
}

Status File::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(handle_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    // A write may take fewer bytes than offered; the loop goes on with the rest. After an error,
    // part of the bytes may already be in the file.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return success();
}

Status File::sync() {
  // Waits until the system has passed the written data to the storage device.
  if (::fsync(handle_) != 0) return os_error(errno);
  return success();
}

// Reads from the current offset to the end. The data never exceeds the limit, so limit -
// data.size() cannot wrap: with a limit of 100 and 90 bytes held, a read of 20 is more than the 10
// left and is refused as 110 bytes.
Result<std::string> File::read_all(std::size_t limit) {
  std::string data;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(handle_, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) return data;
    // A file that grows while it is read is held to the same limit.
    if (static_cast<size_t>(n) > limit - data.size()) {
      return too_large(data.size() + static_cast<size_t>(n), limit);
    }
    // Outside input must not end the program, even when memory runs out.
    try {
      data.append(buffer, static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
      return os_error(ENOMEM);
    }
  }
}

Result<std::string> File::read_tail(std::size_t count) {
  struct stat st {};
  if (::fstat(handle_, &st) != 0) return os_error(errno);
  const auto length = static_cast<std::size_t>(st.st_size);
  // With 1000 bytes and a count of 300 the read starts at 700; a file no longer than count is read
  // from its start. This moves the file's offset.
  if (::lseek(handle_, static_cast<off_t>(length > count ? length - count : 0), SEEK_SET) < 0) {
    return os_error(errno);
  }
  // The file may grow as it is read; the tail is what it held when it was measured.
  return read_all(std::numeric_limits<std::size_t>::max());
}

Result<File> File::duplicate() const {
  // The copy gets a number of 3 or more, so it never lands on a standard stream that happens to be
  // closed. It shares its offset with the original.
  const int copy = ::fcntl(handle_, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) return os_error(errno);
  return File(copy);
}

Result<File> open_for_reading(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  File file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.is_open()) return os_error(errno);
  struct stat info {};
  // Asks the open descriptor and not the path, so the type is that of the very file that will be
  // read.
  if (::fstat(file.fd(), &info) != 0) return os_error(errno);
  if (S_ISDIR(info.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(info.st_mode)) return not_a_regular_file(info.st_mode);
  const int flags = ::fcntl(file.fd(), F_GETFL);
  // O_NONBLOCK was wanted for the open alone; the file handed out has it cleared.
  if (flags < 0 || ::fcntl(file.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) return os_error(errno);
  return file;
}

Result<std::string> read_file(const std::filesystem::path& path, std::size_t limit) {
  TAVREN_ASSIGN_OR_RETURN(auto file, open_for_reading(path));
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0) return os_error(errno);
  // Refuses a large file before reading any of it. read_all checks again, since files under /proc
  // report a size of 0 yet have content.
  if (static_cast<std::uint64_t>(info.st_size) > limit) {
    return too_large(static_cast<std::uint64_t>(info.st_size), limit);
  }
  return file.read_all(limit);
}

Result<File> create_new_file(const std::filesystem::path& path, bool append, unsigned mode) {
  // O_EXCL makes an existing path fail with EEXIST, so no file is ever overwritten here. The mode
  // is further reduced by the umask.
  int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
  if (append) flags |= O_APPEND;
  const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
  if (fd < 0) return os_error(errno);
  return File(fd);
}

Status replace_file(const std::filesystem::path& source, const std::filesystem::path& target) {
  // rename asks for write permission on the folder, not on the target, so without this check a
  // read-only file would be replaced.
  if (is_read_only(target)) {
    return os_error(EACCES).context(fmt::format("{} is read-only", path_text(target)));
  }
  if (::rename(source.c_str(), target.c_str()) != 0) return os_error(errno);
  return success();
}

Status remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return os_error(errno);
  return success();
}

Status make_directories(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path partial;
  // Builds the path one piece at a time: for /a/b the root is skipped, then /a and /a/b are made.
  // Folders made before a failure stay.
  for (const auto& piece : path) {
    partial /= piece;
    if (partial.empty() || partial == partial.root_path()) continue;
    if (::mkdir(partial.c_str(), 0700) == 0) continue;
    const int code = errno;
    if (code != EEXIST) return os_error(code);
    // EEXIST is also what a plain file gives, so the entry must prove to be a folder; a link to a
    // folder passes.
    if (!std::filesystem::is_directory(partial, ec)) return os_error(ENOTDIR);
  }
  return success();
}

}  // namespace tavren::platform
