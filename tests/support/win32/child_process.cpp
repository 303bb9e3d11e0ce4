/*
 * Starts a program on Windows and owns its process handle until the object goes. The waiting
 * methods all go through reap(), which stores the exit code once the process has ended, so later
 * calls answer without asking the system again. Destroying or overwriting an object ends a program
 * that still runs and closes its handle.
 */
#include "support/child_process.hpp"

#include <windows.h>

#include <utility>

#include <fmt/format.h>

#include "platform/files.hpp"
#include "platform/win32/command_line.hpp"
#include "platform/win32/process_start.hpp"
#include "platform/win32/wide.hpp"

namespace tavren::testing {

Result<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                         const std::filesystem::path& output) {
  if (argv.empty()) return Error("no program to start");
  std::vector<std::wstring> arguments;
  for (size_t i = 1; i < argv.size(); ++i)
    arguments.push_back(platform::win32::to_wide(argv[i]));
  auto line = platform::win32::command_line(platform::win32::to_wide(argv[0]), arguments);
  if (!line) return Error(fmt::format("{} cannot be started", argv[0]));
  platform::File out;
  if (output != "/dev/null") {
    // CREATE_ALWAYS empties a file left from an earlier run; the share flags let a test read the
    // output while the program still writes it.
    out = platform::File(::CreateFileW(output.c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.is_open()) return platform::last_os_error().context("opening the output");
  }
  TAVREN_ASSIGN_OR_RETURN(auto started,
                          platform::win32::start_process(nullptr, std::move(*line), nullptr,
                                                         out.handle(), out.handle()),
                          fmt::format("starting {}", argv[0]));
  // The id is read before release() gives up the handle, which the ChildProcess then closes.
  const DWORD id = started.id();
  return ChildProcess(id, started.release());
}

// The source is left without a handle, so its destructor neither stops the program nor closes the
// handle a second time.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      process_(std::exchange(other.process_, platform::kNoHandle)),
      exit_code_(other.exit_code_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The program held until now must end here: once the handle is replaced, nothing could stop
    // it.
    stop();
    if (process_ != platform::kNoHandle) ::CloseHandle(process_);
    pid_ = std::exchange(other.pid_, -1);
    process_ = std::exchange(other.process_, platform::kNoHandle);
    exit_code_ = other.exit_code_;
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  stop();
  if (process_ != platform::kNoHandle) ::CloseHandle(process_);
}

// `options` is the time to wait in milliseconds here.
bool ChildProcess::reap(int options) {
  // Without a handle there is nothing to wait for, which counts as ended.
  if (process_ == platform::kNoHandle || exit_code_) return true;
  if (::WaitForSingleObject(process_, static_cast<DWORD>(options)) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  // Codes above INT_MAX turn negative: 0xC0000005 is stored as -1073741819. An unreadable code is
  // stored as -1.
  exit_code_ = ::GetExitCodeProcess(process_, &code) ? static_cast<int>(code) : -1;
  return true;
}

bool ChildProcess::running() {
  return !reap(0);
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds limit) {
  if (!reap(static_cast<int>(limit.count()))) return std::nullopt;
  return exit_code_;
}

void ChildProcess::stop(std::chrono::milliseconds) {
  if (!running()) return;
  ::TerminateProcess(process_, 1);
  // TerminateProcess returns before the process is gone, hence the wait. INFINITE becomes -1 as an
  // int and 0xFFFFFFFF again in reap(), so the wait has no time limit.
  reap(static_cast<int>(INFINITE));
}

std::optional<std::filesystem::path> find_executable(
    const std::string& name, const std::vector<std::filesystem::path>& folders) {
  // The order of the folders decides: the first one holding a regular file of that name wins.
  for (const auto& folder : folders) {
    const auto candidate = folder / name;
    if (std::filesystem::is_regular_file(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace tavren::testing
