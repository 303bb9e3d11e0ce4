#include "platform/shell_open.hpp"

#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <fmt/format.h>

#include "platform/files.hpp"
#include "platform/win32/wide.hpp"

namespace tavren::platform {

// On Windows the shell itself opens the link. ShellExecuteEx, since the plain call's small
// failure codes are its own and would read as unrelated system errors; without its dialogs, as
// the caller tells the person what went wrong.
Status ProgramShellOpener::open(std::string_view link) {
  const std::wstring target = win32::to_wide(link);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = target.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (::ShellExecuteExW(&info)) return success();
  return last_os_error().context("asking the shell to open the link");
}

std::string ProgramShellOpener::name() const {
  return "Windows";
}

ShellOpener& system_shell_opener() {
  static ProgramShellOpener opener;
  return opener;
}

}  // namespace tavren::platform
