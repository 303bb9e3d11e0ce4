#include "desktop/viewer/tests/helpers/stub_viewer_system.hpp"

#include <windows.h>

#include <cstdlib>

namespace tavren::testing::stub_viewer {

// The null device is a character device that is no console.
bool stdin_is_null() {
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  return in != nullptr && in != INVALID_HANDLE_VALUE && ::GetFileType(in) == FILE_TYPE_CHAR &&
         !::GetConsoleMode(in, &mode);
}

// Windows has no list of a process's handles to read.
std::string inherited_descriptors() {
  return "unknown";
}

void write_to(int stream, const std::string& text) {
  const HANDLE out = ::GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD written = 0;
  if (!::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
    std::_Exit(90);
  }
}

// A process that Windows ends has the code it was ended with; signals are not Windows'.
void die_of_signal(int number) {
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(128 + number));
  std::_Exit(128 + number);
}

bool file_exists(const char* path) {
  return ::GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

bool show_window(const char* title) {
  WNDCLASSW kind{};
  kind.lpfnWndProc = ::DefWindowProcW;
  kind.hInstance = ::GetModuleHandleW(nullptr);
  kind.lpszClassName = L"TavrenStubViewer";
  if (::RegisterClassW(&kind) == 0) return false;
  // The window lives as long as the process, which ends it.
  const HWND window =
      ::CreateWindowExA(0, "TavrenStubViewer", title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                        CW_USEDEFAULT, 480, 320, nullptr, nullptr, kind.hInstance, nullptr);
  if (window == nullptr) return false;
  // Minimised from the start, as one the user put away, for the launcher to bring back.
  ::ShowWindow(window, SW_SHOWMINNOACTIVE);
  handle_window_messages();
  return true;
}

void handle_window_messages() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

}  // namespace tavren::testing::stub_viewer
