// What the Windows side's tests start as another process:
//   platform_probe args ARG...   writes TAVREN_PROBE's value and each argument, one a line
//   platform_probe lock PATH     holds the lock of PATH, says so in PATH.ready, and waits
//   platform_probe exit CODE     ends with CODE
//   platform_probe sleep         waits to be ended
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <string>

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

}  // namespace

int main() {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr || count < 2) return 64;
  const std::wstring mode = arguments[1];
  if (mode == L"args") return print_arguments(count, arguments);
  if (mode == L"lock" && count == 3) return hold_lock(arguments[2]);
  if (mode == L"exit" && count == 3) return std::stoi(arguments[2]);
  if (mode == L"sleep") ::Sleep(60'000);
  return 64;
}
