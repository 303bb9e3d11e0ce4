/*
 * Starts a Windows child process with its three standard streams set and handle inheritance
 * limited to them. start_process makes an inheritable handle for each stream, names them in a
 * process attribute list, and hands both to CreateProcessW. These helpers live on its stack, so
 * the parent's copies are closed whether or not the start succeeds. The caller is left with the
 * process handle in a StartedProcess.
 */
#include "platform/win32/process_start.hpp"

#include <vector>

#include "platform/files.hpp"

namespace tavren::platform::win32 {
namespace {

// A handle the child may inherit; closed when this goes.
class InheritableHandle {
 public:
  InheritableHandle() = default;
  InheritableHandle(const InheritableHandle&) = delete;
  InheritableHandle& operator=(const InheritableHandle&) = delete;
  ~InheritableHandle() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }

  Status open_null(DWORD access) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    handle_ = ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) return last_os_error();
    return success();
  }
  // Makes an inheritable duplicate with the same access, so the caller's handle keeps its own
  // inherit setting and stays the caller's to close.
  Status copy(HANDLE source) {
    if (!::DuplicateHandle(::GetCurrentProcess(), source, ::GetCurrentProcess(), &handle_, 0, TRUE,
                           DUPLICATE_SAME_ACCESS)) {
      return last_os_error();
    }
    return success();
  }
  Status output_to(NativeHandle target) {
    return target == kNoHandle ? open_null(GENERIC_WRITE) : copy(target);
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

// The list of handles a child inherits, as a process attribute.
class InheritList {
 public:
  explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;
  ~InheritList() {
    if (ready_) ::DeleteProcThreadAttributeList(list());
  }

  Status prepare() {
    // The first call has no buffer and is expected to fail; it only reports the bytes needed for
    // one attribute.
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    if (!::InitializeProcThreadAttributeList(list(), 1, 0, &size)) return last_os_error();
    // Set once the list is initialised, so the destructor deletes it even when the update below
    // fails, but leaves an uninitialised one alone.
    ready_ = true;
    if (!::UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return last_os_error();
    }
    return success();
  }
  LPPROC_THREAD_ATTRIBUTE_LIST list() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
  }

 private:
  // The attribute list keeps a pointer to this array rather than a copy, so it must stay in place
  // until the process is created.
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  bool ready_ = false;
};

}  // namespace

Result<StartedProcess> start_process(const std::wstring* application, std::wstring command_line,
                                     const std::wstring* environment, NativeHandle output,
                                     NativeHandle error, const std::wstring* folder) {
  InheritableHandle input;
  InheritableHandle child_output;
  InheritableHandle child_error;
  TAVREN_RETURN_IF_ERROR(input.open_null(GENERIC_READ));
  TAVREN_RETURN_IF_ERROR(child_output.output_to(output));
  TAVREN_RETURN_IF_ERROR(child_error.output_to(error));
  // The same handle twice in the list is refused.
  std::vector<HANDLE> inherited{input.get(), child_output.get()};
  if (child_error.get() != child_output.get()) inherited.push_back(child_error.get());
  InheritList inherit(std::move(inherited));
  TAVREN_RETURN_IF_ERROR(inherit.prepare());

  STARTUPINFOEXW startup{};
  // The size of the extended structure, which together with EXTENDED_STARTUPINFO_PRESENT makes the
  // system read lpAttributeList.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = child_output.get();
  startup.StartupInfo.hStdError = child_error.get();
  startup.lpAttributeList = inherit.list();
  PROCESS_INFORMATION started{};
  const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
  // The inherit argument must be TRUE for the handle list to work; the list then narrows it. The
  // command line is passed as writable memory because CreateProcessW may change it.
  if (!::CreateProcessW(application ? application->c_str() : nullptr, command_line.data(), nullptr,
                        nullptr, TRUE, flags,
                        environment ? const_cast<wchar_t*>(environment->c_str()) : nullptr,
                        folder ? folder->c_str() : nullptr, &startup.StartupInfo, &started)) {
    return last_os_error();
  }
  ::CloseHandle(started.hThread);
  return StartedProcess(started.hProcess, started.dwProcessId);
}

}  // namespace tavren::platform::win32
