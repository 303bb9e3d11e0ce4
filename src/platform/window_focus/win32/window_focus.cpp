#include "platform/window_focus/window_focus.hpp"

#include <windows.h>

#include "platform/files.hpp"

namespace tavren::platform {
namespace {

struct Search {
  DWORD pid = 0;
  HWND found = nullptr;
};

// A shown top-level window of the process that no other window owns: its main window, not a
// dialog or a tool window of it.
BOOL CALLBACK look_at(HWND window, LPARAM data) {
  auto& search = *reinterpret_cast<Search*>(data);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  if (::GetWindow(window, GW_OWNER) != nullptr || pid != search.pid || !::IsWindowVisible(window)) {
    return TRUE;
  }
  search.found = window;
  return FALSE;
}

}  // namespace

bool raise_process_window(uint32_t pid) {
  Search search{DWORD(pid)};
  // The walk reports a failure when it is stopped early, as it is once a window is found.
  (void)::EnumWindows(look_at, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) return false;
  if (::IsIconic(search.found)) ::ShowWindow(search.found, SW_RESTORE);
  return ::SetForegroundWindow(search.found) != 0;
}

Status allow_foreground(uint32_t pid) {
  if (::AllowSetForegroundWindow(DWORD(pid))) return success();
  return last_os_error();
}

}  // namespace tavren::platform
