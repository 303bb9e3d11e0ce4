#include "platform/program_arguments.hpp"

#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <memory>

#include "platform/text.hpp"
#include "platform/win32/wide.hpp"

namespace tavren::platform {
namespace {

struct LocalFree {
  void operator()(wchar_t** block) const { ::LocalFree(block); }
};

}  // namespace

// The narrow argv holds the text in the code page of the moment, which cannot say all of it.
std::vector<std::string> program_arguments(int, char**) {
  int count = 0;
  const std::unique_ptr<wchar_t*, LocalFree> wide(
      ::CommandLineToArgvW(::GetCommandLineW(), &count));
  std::vector<std::string> arguments;
  if (!wide) return arguments;
  for (int i = 1; i < count; ++i)
    arguments.push_back(utf8_lossy(win32::from_wide(wide.get()[i])));
  return arguments;
}

}  // namespace tavren::platform
