// What the Windows side's tests start as another process:
//   platform_probe args ARG...   writes TAVREN_PROBE's value and each argument, one a line
//   platform_probe lock PATH     holds the lock of PATH, says so in PATH.ready, and waits
//   platform_probe record PATH ARG   writes ARG and a line feed to PATH
//   platform_probe exit CODE     ends with CODE
//   platform_probe sleep         waits to be ended
//   platform_probe clipboard-hold PATH   keeps the clipboard open, says so in PATH, and waits
//   platform_probe clipboard-read        writes the clipboard's text
//   platform_probe window PATH [minimised]   shows a window, says so in PATH, and serves it
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <string>

#include "platform/clipboard.hpp"
#include "platform/environment.hpp"
#include "platform/file_info.hpp"
#include "platform/file_lock.hpp"
#include "platform/files.hpp"
#include "platform/win32/wide.hpp"

namespace {

using namespace tavren::platform;

void write_out(const std::string& text) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

int print_arguments(int count, wchar_t** arguments) {
  write_out(env_native("TAVREN_PROBE").value_or("-") + "\n");
  for (int i = 2; i < count; ++i)
    write_out(win32::from_wide(arguments[i]) + "\n");
  return 0;
}

int hold_lock(const std::filesystem::path& path) {
  auto file = open_lock_file(path);
  if (!file.ok() || !lock_file(*file).ok()) return 2;
  auto ready = path;
  ready += ".ready";
  if (!write_whole_file(ready, "").ok()) return 3;
  ::Sleep(60'000);
  return 0;
}

int hold_clipboard(const std::filesystem::path& ready) {
  // Opened for a window: Wine lets two openers without one in at once.
  const HWND window = ::CreateWindowExW(0, L"STATIC", L"holder", 0, 0, 0, 1, 1, HWND_MESSAGE,
                                        nullptr, nullptr, nullptr);
  if (window == nullptr || !::OpenClipboard(window) || !write_whole_file(ready, "").ok()) return 2;
  ::Sleep(60'000);
  return 0;
}

int read_clipboard() {
  const auto text = open_system_clipboard()->read_text();
  if (!text.ok()) return 2;
  write_out(text->value_or("(none)"));
  return 0;
}

int show_window(const std::filesystem::path& ready, bool minimised) {
  WNDCLASSW type{};
  type.lpfnWndProc = ::DefWindowProcW;
  type.hInstance = ::GetModuleHandleW(nullptr);
  type.lpszClassName = L"tavren-probe";
  if (::RegisterClassW(&type) == 0) return 2;
  const HWND window = ::CreateWindowExW(0, type.lpszClassName, L"probe", WS_OVERLAPPEDWINDOW, 10,
                                        10, 200, 150, nullptr, nullptr, type.hInstance, nullptr);
  if (window == nullptr) return 3;
  ::ShowWindow(window, minimised ? SW_SHOWMINIMIZED : SW_SHOWNORMAL);
  if (!write_whole_file(ready, "").ok()) return 4;
  MSG message{};
  while (::GetMessageW(&message, nullptr, 0, 0) > 0)
    ::DispatchMessageW(&message);
  return 0;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr || count < 2) return 64;
  const std::wstring mode = arguments[1];
  if (mode == L"args") return print_arguments(count, arguments);
  if (mode == L"lock" && count == 3) return hold_lock(arguments[2]);
  if (mode == L"record" && count == 4)
    return write_whole_file(arguments[2], win32::from_wide(arguments[3]) + "\n").ok() ? 0 : 2;
  if (mode == L"exit" && count == 3) return std::stoi(arguments[2]);
  if (mode == L"sleep") ::Sleep(60'000);
  if (mode == L"clipboard-hold" && count == 3) return hold_clipboard(arguments[2]);
  if (mode == L"clipboard-read") return read_clipboard();
  if (mode == L"window" && count >= 3)
    return show_window(arguments[2], count == 4 && arguments[3] == std::wstring(L"minimised"));
  return 64;
}
