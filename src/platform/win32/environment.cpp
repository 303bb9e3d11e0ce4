#include <windows.h>

#include <stdlib.h>

#include "platform/environment.hpp"
#include "platform/win32/wide.hpp"

namespace tavren::platform {

EnvValue read_env(std::string_view name) {
  const std::wstring key = win32::to_wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length =
        ::GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return {};
      return EnvValue{true, {}};
    }
    // Too small: `length` is the size needed, the terminator included.
    if (length >= value.size()) {
      value.resize(length);
      continue;
    }
    value.resize(length);
    return EnvValue{true, win32::from_wide(value)};
  }
}

void set_env(std::string_view name, const std::optional<NativeString>& value) {
  const std::wstring key = win32::to_wide(name);
  const std::optional<std::wstring> wide =
      value ? std::optional<std::wstring>(win32::to_wide(*value)) : std::nullopt;
  // The C runtime keeps a copy of the environment from the start, which the libraries in this
  // process read with getenv (SDL's drivers, for one): it changes too. It cannot hold an empty
  // value (that removes the variable there), so the process's own block is set after it.
  (void)::_wputenv_s(key.c_str(), wide ? wide->c_str() : L"");
  ::SetEnvironmentVariableW(key.c_str(), wide ? wide->c_str() : nullptr);
}

}  // namespace tavren::platform
