#include "platform/parent_console.hpp"

#include <windows.h>

#include <cstdio>

namespace tavren::platform {
namespace {

bool usable(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

}  // namespace

void use_parent_console() {
  const bool has_output = usable(STD_OUTPUT_HANDLE);
  const bool has_error = usable(STD_ERROR_HANDLE);
  // Output redirected to a file or pipe stays where it was sent.
  if (has_output && has_error) return;
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!has_output && std::freopen("CONOUT$", "w", stdout) == nullptr) return;
  if (!has_error) (void)std::freopen("CONOUT$", "w", stderr);
}

}  // namespace tavren::platform
