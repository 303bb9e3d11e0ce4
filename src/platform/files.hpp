#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.hpp"
#include "platform/native_handle.hpp"

namespace tavren::platform {

enum class IoErrorKind { NotFound, AlreadyExists, PermissionDenied, Other };

// The detail carried by every file-system error of this layer.
struct IoError {
  IoErrorKind kind;
  int code;  // the operating system's error number (errno here, GetLastError() on Windows)
};

// An error from an operating-system error number; its text is the system's own
// ("No such file or directory (os error 2)").
Error os_error(int code);
std::string os_error_text(int code);
// The same for the error this thread's last system call left (errno, GetLastError()).
Error last_os_error();

// The kind of the outermost file-system error in the chain, if there is one.
std::optional<IoErrorKind> io_error_kind(const Error& error);

// An open file; closed when it goes away.
class File {
 public:
  File() = default;
  explicit File(NativeHandle handle) : handle_(handle) {}
  File(File&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool is_open() const { return handle_ != kNoHandle; }
  NativeHandle handle() const { return handle_; }
  // The descriptor, by its POSIX name.
  NativeHandle fd() const { return handle_; }
  Status write_all(std::string_view bytes);
  Status sync();
  // Reads to the end; a file that holds more than `limit` bytes is refused.
  Result<std::string> read_all(std::size_t limit);
  // Reads the last `count` bytes, or the whole file when it is shorter.
  Result<std::string> read_tail(std::size_t count);
  // A second handle on the same open file, which programs started later do not inherit.
  Result<File> duplicate() const;
  void close();

 private:
  NativeHandle handle_ = kNoHandle;
};

// The most a settings file, the trust list or a certificate file may hold.
inline constexpr std::size_t kReadFileLimit = std::size_t{4} << 20;

// Reads a whole regular file of at most `limit` bytes. A device, a FIFO, a folder or a
// bigger file is refused without waiting, and without reading it.
Result<std::string> read_file(const std::filesystem::path& path,
                              std::size_t limit = kReadFileLimit);

// Creates a new file for writing, failing with AlreadyExists when the name is taken.
// Private files (mode 0600) unless `mode` says otherwise.
Result<File> create_new_file(const std::filesystem::path& path, bool append = false,
                             unsigned mode = 0600);

// Opens an existing regular file for reading; never waits for a FIFO's writer or a device.
Result<File> open_for_reading(const std::filesystem::path& path);

// Atomically replaces `target` by `source` (both in one folder). A read-only `target` is
// refused with a permission error, as Windows refuses it, so the mark is never dropped.
Status replace_file(const std::filesystem::path& source, const std::filesystem::path& target);

Status remove_file(const std::filesystem::path& path);

// Creates a folder and its missing parents; the folders made here are private (0700).
Status make_directories(const std::filesystem::path& path);

}  // namespace tavren::platform
