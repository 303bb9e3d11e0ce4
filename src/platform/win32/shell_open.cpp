#include "platform/shell_open.hpp"

#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <fmt/format.h>

#include "platform/files.hpp"
#include "platform/win32/wide.hpp"

namespace tavren::platform {

// On Windows the shell itself opens the link; the program name is this machine's only.
Status ProgramShellOpener::open(std::string_view link) {
  const std::wstring target = win32::to_wide(link);
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // Anything above 32 is success; below, a system error code.
  if (result > 32) return success();
  return os_error(static_cast<int>(result)).context("asking the shell to open the link");
}

std::string ProgramShellOpener::name() const {
  return "Windows";
}

ShellOpener& system_shell_opener() {
  static ProgramShellOpener opener;
  return opener;
}

}  // namespace tavren::platform
