#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

namespace tavren::platform {
namespace {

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

}  // namespace

std::string os_error_text(int code) {
  return fmt::format("{} (os error {})", std::strerror(code), code);
}

Error os_error(int code) {
  return Error::with(IoError{kind_of(code), code}, os_error_text(code));
}

std::optional<IoErrorKind> io_error_kind(const Error& error) {
  if (const auto* io = error.find<IoError>()) return io->kind;
  return std::nullopt;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

File::~File() {
  close();
}

void File::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Status File::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return success();
}

Status File::sync() {
  if (::fsync(fd_) != 0) return os_error(errno);
  return success();
}

Result<std::string> File::read_all() {
  std::string data;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) return data;
    data.append(buffer, static_cast<size_t>(n));
  }
}

Result<File> open_for_reading(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return os_error(errno);
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    return os_error(EISDIR);
  }
  return File(fd);
}

Result<std::string> read_file(const std::filesystem::path& path) {
  auto file = open_for_reading(path);
  if (!file) return std::move(file).error();
  return file->read_all();
}

Result<File> create_new_file(const std::filesystem::path& path, bool append, unsigned mode) {
  int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
  if (append) flags |= O_APPEND;
  const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
  if (fd < 0) return os_error(errno);
  return File(fd);
}

Status replace_file(const std::filesystem::path& source, const std::filesystem::path& target) {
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
  for (const auto& piece : path) {
    partial /= piece;
    if (partial.empty() || partial == partial.root_path()) continue;
    if (::mkdir(partial.c_str(), 0700) == 0) continue;
    const int code = errno;
    if (code != EEXIST) return os_error(code);
    if (!std::filesystem::is_directory(partial, ec)) return os_error(ENOTDIR);
  }
  return success();
}

}  // namespace tavren::platform
