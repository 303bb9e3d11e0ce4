#include "platform/executable.hpp"

#include <windows.h>

#include <string>

namespace tavren::platform {

std::optional<std::filesystem::path> executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    // A full buffer is a cut path: try a bigger one.
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

std::string program_file_name(std::string_view name) {
  return std::string(name) + ".exe";
}

}  // namespace tavren::platform
