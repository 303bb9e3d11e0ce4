#include "platform/thread_name.hpp"

#include <pthread.h>
#include <windows.h>

#include "platform/win32/wide.hpp"

namespace tavren::platform {
namespace {

using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Windows 10 before version 1607 has no thread descriptions, and the toolchain's headers do not
// declare them: looked up, not imported, so that the programs still start there.
SetDescription set_description() {
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return nullptr;
  return reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription")));
}

}  // namespace

void name_thread(std::thread::native_handle_type thread, const char* name) {
  // The runtime's own copy, which the thread reads back with pthread_getname_np.
  (void)pthread_setname_np(thread, name);
  static const SetDescription describe = set_description();
  const HANDLE handle = pthread_gethandle(thread);
  if (describe != nullptr && handle != nullptr) {
    (void)describe(handle, win32::to_wide(name).c_str());
  }
}

}  // namespace tavren::platform
