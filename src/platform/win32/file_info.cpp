/*
 * Reports file metadata, lists folders and writes whole files through Win32 calls, turning
 * failures into error results. Both file_info overloads end in info_of, which works on an open
 * handle; the path overload first opens one just for the query. Names leave here converted from
 * the system's wide strings.
 */
#include "platform/file_info.hpp"

#include <windows.h>

#include "platform/files.hpp"
#include "platform/win32/wide.hpp"

namespace tavren::platform {
namespace {

// FILETIME counts 100 ns from 1601-01-01.
std::chrono::system_clock::time_point to_time_point(FILETIME time) {
  constexpr uint64_t kUnixEpochTicks = 116444736000000000ULL;
  const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  // Ticks are 100 ns, hence the factor: 10,000,000 ticks past the Unix epoch become 1,000,000,000
  // ns, one second.
  const auto since_unix =
      std::chrono::nanoseconds((static_cast<int64_t>(ticks - kUnixEpochTicks)) * 100);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since_unix));
}

Result<FileInfo> info_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION st{};
  if (!::GetFileInformationByHandle(handle, &st)) return last_os_error();
  FileInfo info;
  info.modified = to_time_point(st.ftLastWriteTime);
  info.device = st.dwVolumeSerialNumber;
  // The index comes in two 32-bit halves: high 1 and low 2 give 0x100000002. It is unique only
  // within a volume, so compare it together with device.
  info.inode = (static_cast<uint64_t>(st.nFileIndexHigh) << 32) | st.nFileIndexLow;
  info.directory = (st.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return info;
}

}  // namespace

Result<FileInfo> file_info(const std::filesystem::path& path) {
  // Backup semantics open folders too; no access asked, so nothing is locked out.
  const File file(::CreateFileW(path.c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.is_open()) return last_os_error();
  return info_of(file.handle());
}

Result<FileInfo> file_info(const File& file) {
  return info_of(file.handle());
}

Result<std::vector<NativeString>> list_directory(const std::filesystem::path& path) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW((path / L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return last_os_error();
  std::vector<NativeString> names;
  // FindFirstFileW has already filled in the first entry, so the body runs before FindNextFileW is
  // asked for another.
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(win32::from_wide(name));
  } while (::FindNextFileW(search, &found));
  // Taken before FindClose, which could change the last error. ERROR_NO_MORE_FILES is the normal
  // end; any other code discards the names gathered so far.
  const DWORD code = ::GetLastError();
  ::FindClose(search);
  if (code != ERROR_NO_MORE_FILES) return os_error(static_cast<int>(code));
  return names;
}

Status write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  // CREATE_ALWAYS empties an existing file on opening, so the old contents are gone even if the
  // write then fails.
  File file(::CreateFileW(path.c_str(), GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_open()) return last_os_error();
  return file.write_all(bytes);
}

}  // namespace tavren::platform
