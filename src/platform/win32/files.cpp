#include "platform/files.hpp"

#include <windows.h>

#include <array>
#include <chrono>
#include <cstring>
#include <limits>
#include <new>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/native_path.hpp"
#include "platform/random.hpp"
#include "platform/sha256.hpp"
#include "platform/win32/wide.hpp"

namespace tavren::platform {
namespace {

IoErrorKind kind_of(int code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return IoErrorKind::NotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return IoErrorKind::AlreadyExists;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return IoErrorKind::PermissionDenied;
    default:
      return IoErrorKind::Other;
  }
}

Error not_a_regular_file() {
  return Error::with(IoError{IoErrorKind::Other, ERROR_INVALID_PARAMETER},
                     "not a regular file but a device or a pipe; it is not read");
}

Error too_large(std::uint64_t size, std::size_t limit) {
  return Error::with(
      IoError{IoErrorKind::Other, ERROR_FILE_TOO_LARGE},
      fmt::format("the file is too large to read ({} bytes; at most {})", size, limit));
}

bool is_read_only(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// Every open shares reading, writing and deleting, as POSIX opens do: a reader never keeps a
// writer from replacing the file.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

NativeHandle open_handle(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  const HANDLE handle = ::CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  return handle;
}

// How long a replace waits for the readers of its target where it must.
constexpr std::chrono::milliseconds kReaderWait{1000};

// Windows 10's classes of file information; mingw's headers hide them behind a version
// number of their own.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// Whether a call failed only because the file system has no POSIX semantics (FAT, some
// network shares): the classic call then does the job.
bool unsupported(DWORD code) {
  return code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED ||
         code == ERROR_INVALID_FUNCTION;
}

// Renames the POSIX way: a reader that holds `target` open keeps the old file and does not
// make the rename fail, as it makes MoveFileExW fail with "access denied". Both names are in
// one folder, so the new name is given without one.
DWORD rename_over(const std::filesystem::path& source, const std::filesystem::path& target) {
  const File file(open_handle(source, DELETE | SYNCHRONIZE, OPEN_EXISTING));
  if (!file.is_open()) return ::GetLastError();
  const std::wstring name = target.filename().native();
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, name.data(), name.size() * sizeof(wchar_t));
  if (!::SetFileInformationByHandle(file.handle(), kFileRenameInfoEx, info,
                                    static_cast<DWORD>(buffer.size()))) {
    return ::GetLastError();
  }
  return ERROR_SUCCESS;
}

// Deletes the POSIX way: the name goes at once, even while another handle holds the file
// open, so that the name can be created anew (a lock file released while a waiter looks).
DWORD delete_now(const std::filesystem::path& path) {
  const File file(open_handle(path, DELETE, OPEN_EXISTING));
  if (!file.is_open()) return ::GetLastError();
  FILE_DISPOSITION_INFO_EX info{FILE_DISPOSITION_FLAG_DELETE |
                                FILE_DISPOSITION_FLAG_POSIX_SEMANTICS};
  if (!::SetFileInformationByHandle(file.handle(), kFileDispositionInfoEx, &info, sizeof info)) {
    return ::GetLastError();
  }
  return ERROR_SUCCESS;
}

// Without POSIX semantics a deleted file keeps its name until its last handle is closed: the
// name cannot be made anew meanwhile, and Wine then unlinks whatever file holds that name and
// the old file's inode number by that time (a new lock file, say). The file first takes a name
// of its own, so the name goes at once as it does on Windows 10.
Status delete_after_rename(const std::filesystem::path& path) {
  std::array<uint8_t, 8> bytes{};
  TAVREN_RETURN_IF_ERROR(fill_random(bytes));
  std::filesystem::path doomed = path;
  // Appended piece by piece: GCC 12's -Wrestrict misreads "." + a temporary at -O3.
  doomed += L".";
  doomed += win32::to_wide(lower_hex(bytes));
  doomed += L".deleted";
  if (!::MoveFileExW(path.c_str(), doomed.c_str(), 0)) return last_os_error();
  if (::DeleteFileW(doomed.c_str())) return success();
  const Error failed = last_os_error();
  (void)::MoveFileExW(doomed.c_str(), path.c_str(), 0);  // back, unless the name was taken again
  return failed;
}

}  // namespace

std::string os_error_text(int code) {
  wchar_t* message = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text = length > 0 ? win32::from_wide({message, length}) : "Unknown error";
  if (message != nullptr) ::LocalFree(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return fmt::format("{} (os error {})", text, code);
}

Error os_error(int code) {
  return Error::with(IoError{kind_of(code), code}, os_error_text(code));
}

Error last_os_error() {
  return os_error(static_cast<int>(::GetLastError()));
}

void File::close() {
  if (handle_ != kNoHandle) ::CloseHandle(handle_);
  handle_ = kNoHandle;
}

Status File::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(handle_, bytes.data(), chunk, &written, nullptr)) return last_os_error();
    bytes.remove_prefix(written);
  }
  return success();
}

Status File::sync() {
  if (!::FlushFileBuffers(handle_)) return last_os_error();
  return success();
}

Result<std::string> File::read_all(std::size_t limit) {
  std::string data;
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(handle_, buffer, sizeof buffer, &n, nullptr)) {
      if (::GetLastError() == ERROR_BROKEN_PIPE) return data;
      return last_os_error();
    }
    if (n == 0) return data;
    // A file that grows while it is read is held to the same limit.
    if (static_cast<size_t>(n) > limit - data.size()) return too_large(data.size() + n, limit);
    // Outside input must not end the program, even when memory runs out.
    try {
      data.append(buffer, n);
    } catch (const std::bad_alloc&) {
      return os_error(ERROR_NOT_ENOUGH_MEMORY);
    }
  }
}

Result<std::string> File::read_tail(std::size_t count) {
  LARGE_INTEGER length{};
  if (!::GetFileSizeEx(handle_, &length)) return last_os_error();
  const auto size = static_cast<std::uint64_t>(length.QuadPart);
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(size > count ? size - count : 0);
  if (!::SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN)) return last_os_error();
  // The file may grow as it is read; the tail is what it held when it was measured.
  return read_all(std::numeric_limits<std::size_t>::max());
}

Result<File> File::duplicate() const {
  HANDLE copy = nullptr;
  const HANDLE self = ::GetCurrentProcess();
  if (!::DuplicateHandle(self, handle_, self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return last_os_error();
  }
  return File(copy);
}

Result<File> open_for_reading(const std::filesystem::path& path) {
  File file(open_handle(path, GENERIC_READ, OPEN_EXISTING));
  if (!file.is_open()) return last_os_error();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.handle(), &info)) {
    // A device or a pipe has no file information.
    if (::GetFileType(file.handle()) != FILE_TYPE_DISK) return not_a_regular_file();
    return last_os_error();
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return os_error(ERROR_DIRECTORY);
  if (::GetFileType(file.handle()) != FILE_TYPE_DISK) return not_a_regular_file();
  return file;
}

Result<std::string> read_file(const std::filesystem::path& path, std::size_t limit) {
  TAVREN_ASSIGN_OR_RETURN(auto file, open_for_reading(path));
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.handle(), &size)) return last_os_error();
  if (static_cast<std::uint64_t>(size.QuadPart) > limit) {
    return too_large(static_cast<std::uint64_t>(size.QuadPart), limit);
  }
  return file.read_all(limit);
}

// `mode` has no counterpart: a file is private by its folder's access list on Windows.
Result<File> create_new_file(const std::filesystem::path& path, bool append, unsigned) {
  const DWORD access = append ? FILE_APPEND_DATA | SYNCHRONIZE : GENERIC_WRITE;
  File file(open_handle(path, access, CREATE_NEW));
  if (!file.is_open()) return last_os_error();
  return file;
}

Status replace_file(const std::filesystem::path& source, const std::filesystem::path& target) {
  if (is_read_only(target)) {
    return os_error(ERROR_ACCESS_DENIED).context(fmt::format("{} is read-only", path_text(target)));
  }
  const DWORD renamed = rename_over(source, target);
  if (renamed == ERROR_SUCCESS) return success();
  if (!unsupported(renamed)) return os_error(static_cast<int>(renamed));
  // Without POSIX semantics (Wine, FAT) a target that a reader holds open cannot be replaced
  // until the reader is done, which a reader of a whole small file is within moments.
  const auto deadline = std::chrono::steady_clock::now() + kReaderWait;
  while (!::MoveFileExW(source.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD code = ::GetLastError();
    if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) ||
        std::chrono::steady_clock::now() >= deadline) {
      return os_error(static_cast<int>(code));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return success();
}

Status remove_file(const std::filesystem::path& path) {
  const DWORD deleted = delete_now(path);
  if (deleted == ERROR_SUCCESS) return success();
  if (!unsupported(deleted)) return os_error(static_cast<int>(deleted));
  return delete_after_rename(path);
}

Status make_directories(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path partial;
  for (const auto& piece : path) {
    partial /= piece;
    if (partial.empty() || partial == partial.root_path() || partial == partial.root_name()) {
      continue;
    }
    if (::CreateDirectoryW(partial.c_str(), nullptr)) continue;
    const DWORD code = ::GetLastError();
    if (code != ERROR_ALREADY_EXISTS) return os_error(static_cast<int>(code));
    if (!std::filesystem::is_directory(partial, ec)) return os_error(ERROR_DIRECTORY);
  }
  return success();
}

}  // namespace tavren::platform
