#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "platform/error.hpp"
#include "platform/native_handle.hpp"

namespace tavren::platform::win32 {

// A started process's handle and id; the handle is closed when this goes.
class StartedProcess {
 public:
  StartedProcess(HANDLE handle, DWORD id) : handle_(handle), id_(id) {}
  StartedProcess(StartedProcess&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)), id_(other.id_) {}
  StartedProcess(const StartedProcess&) = delete;
  StartedProcess& operator=(const StartedProcess&) = delete;
  StartedProcess& operator=(StartedProcess&&) = delete;
  ~StartedProcess() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
  }

  HANDLE handle() const { return handle_; }
  DWORD id() const { return id_; }
  HANDLE release() { return std::exchange(handle_, nullptr); }

 private:
  HANDLE handle_;
  DWORD id_;
};

// Starts a program without a console window, input from the null device and its output and
// errors to the given handles (none: the null device). The child inherits those three handles
// and no other. `environment` is a block of NAME=VALUE strings, or nothing for this process's.
// With no `application` the first word of the command line is searched for on PATH. It starts
// in `folder`, or in this process's working folder when none is given.
Result<StartedProcess> start_process(const std::wstring* application, std::wstring command_line,
                                     const std::wstring* environment, NativeHandle output,
                                     NativeHandle error, const std::wstring* folder = nullptr);

}  // namespace tavren::platform::win32
