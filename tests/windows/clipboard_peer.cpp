// Another Windows program on the viewer's desktop, for the window tests under Wine: it copies
// a text to the system clipboard or prints the clipboard's text, through the Win32 clipboard
// directly, so that what it sees does not rest on the viewer's own clipboard code.
//   tavren-clipboard-peer copy <text>    (UTF-8 on the command line's wide form)
//   tavren-clipboard-peer paste          (prints the text as UTF-8; exit 1 without any)

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The clipboard is one lock for the desktop: another program may hold it for a moment.
bool open_clipboard() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (OpenClipboard(nullptr)) return true;
    Sleep(20);
  }
  return false;
}

int copy(const std::wstring& text) {
  if (!open_clipboard()) return 2;
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  void* data = memory != nullptr ? GlobalLock(memory) : nullptr;
  int status = 3;
  if (data != nullptr) {
    std::memcpy(data, text.c_str(), bytes);
    GlobalUnlock(memory);
    if (EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, memory) != nullptr) {
      memory = nullptr;  // the clipboard's now
      status = 0;
    }
  }
  if (memory != nullptr) GlobalFree(memory);
  CloseClipboard();
  return status;
}

int paste() {
  if (!open_clipboard()) return 2;
  std::wstring text;
  if (HANDLE memory = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* data = static_cast<const wchar_t*>(GlobalLock(memory))) {
      text.assign(data, wcsnlen(data, GlobalSize(memory) / sizeof(wchar_t)));
      GlobalUnlock(memory);
    }
  }
  CloseClipboard();
  if (text.empty()) return 1;
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(size_t(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8.data(), size, nullptr,
                      nullptr);
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  return 0;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr) return 2;
  int status = 2;
  if (count == 3 && std::wcscmp(args[1], L"copy") == 0) {
    status = copy(args[2]);
  } else if (count == 2 && std::wcscmp(args[1], L"paste") == 0) {
    status = paste();
  } else {
    std::fprintf(stderr, "usage: tavren-clipboard-peer copy <text> | paste\n");
  }
  LocalFree(args);
  return status;
}
