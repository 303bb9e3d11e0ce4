#include "platform/program_arguments.hpp"

#include <windows.h>

#include <shellapi.h>

#include "platform/win32/wide.hpp"

namespace tavren::platform {

std::vector<NativeString> program_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (words == nullptr) return std::vector<NativeString>(argv, argv + argc);
  std::vector<NativeString> arguments;
  for (int i = 0; i < count; ++i)
    arguments.push_back(win32::from_wide(words[i]));
  ::LocalFree(words);
  return arguments;
}

}  // namespace tavren::platform
