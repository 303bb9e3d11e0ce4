/*
 * Counts and names the threads of the running process from a system snapshot. Both public
 * functions take a new snapshot, so two calls may see different threads. If the snapshot fails,
 * the count is zero and the list of names is empty.
 */
#include "support/live_threads.hpp"

#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

namespace tavren::testing {

namespace {

// The ids of this process's threads.
std::vector<DWORD> thread_ids() {
  std::vector<DWORD> ids;
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ids;
  THREADENTRY32 entry{};
  // Thread32First fails unless dwSize is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Thread32First(snapshot, &entry); more;
       more = ::Thread32Next(snapshot, &entry)) {
    // A thread snapshot covers the whole system, whatever process id was passed, so other
    // processes' threads are dropped here.
    if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ids.push_back(entry.th32ThreadID);
  }
  ::CloseHandle(snapshot);
  return ids;
}

using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);

// Looked up: the toolchain's headers do not declare it.
GetDescription get_description() {
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return nullptr;
  return reinterpret_cast<GetDescription>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "GetThreadDescription")));
}

// An empty name stands for an unnamed thread, one that can't be opened, perhaps because it ended
// after the snapshot, or a system without the function.
std::string description_of(DWORD id) {
  static const GetDescription describe = get_description();
  if (describe == nullptr) return {};
  const HANDLE thread = ::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (thread == nullptr) return {};
  PWSTR wide = nullptr;
  std::string name;
  if (SUCCEEDED(describe(thread, &wide)) && wide != nullptr) {
    // With -1 as the length, the size includes the terminating null: "io" gives 3, and the name is
    // resized to 2. An unnamed thread gives 1 and stays empty.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size > 1) {
      name.resize(static_cast<std::size_t>(size - 1));
      ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, name.data(), size, nullptr, nullptr);
    }
    ::LocalFree(wide);
  }
  ::CloseHandle(thread);
  return name;
}

}  // namespace

std::size_t live_threads() {
  return thread_ids().size();
}

std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  for (const DWORD id : thread_ids())
    names.push_back(description_of(id));
  return names;
}

}  // namespace tavren::testing
