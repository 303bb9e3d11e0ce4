/*
 * Runs a program found by its name, with all three streams on the null device, and blocks until it
 * exits or the limit passes. A program over the limit is terminated and reported as an error.
 * Otherwise its exit code is the result, and a nonzero code still counts as success here.
 */
#include "platform/program.hpp"

#include <fmt/format.h>

#include "platform/files.hpp"
#include "platform/win32/command_line.hpp"
#include "platform/win32/process_start.hpp"
#include "platform/win32/wide.hpp"

namespace tavren::platform {

Result<int> run_program(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  if (argv.empty()) return Error("no program to run");
  std::vector<std::wstring> arguments;
  for (size_t i = 1; i < argv.size(); ++i)
    arguments.push_back(win32::to_wide(argv[i]));
  auto line = win32::command_line(win32::to_wide(argv[0]), arguments);
  if (!line) return Error(fmt::format("{} cannot be a program's name", argv[0]));
  auto started = win32::start_process(nullptr, std::move(*line), nullptr, kNoHandle, kNoHandle);
  if (!started.ok()) {
    // These two codes alone become ProgramMissing, so a caller can tell an absent program from
    // other start failures.
    if (const auto* io = started.error().find<IoError>();
        io && (io->code == ERROR_FILE_NOT_FOUND || io->code == ERROR_PATH_NOT_FOUND)) {
      return Error::with(ProgramMissing{}, fmt::format("{} is not installed", argv[0]));
    }
    return std::move(started).error().context(fmt::format("starting {}", argv[0]));
  }
  const DWORD waited = ::WaitForSingleObject(started->handle(), static_cast<DWORD>(limit.count()));
  if (waited == WAIT_TIMEOUT) {
    ::TerminateProcess(started->handle(), 1);
    ::WaitForSingleObject(started->handle(), INFINITE);
    return Error(fmt::format("it did not finish within {} ms", limit.count()))
        .context(fmt::format("running {}", argv[0]));
  }
  DWORD code = 0;
  if (waited != WAIT_OBJECT_0 || !::GetExitCodeProcess(started->handle(), &code)) {
    return last_os_error().context(fmt::format("running {}", argv[0]));
  }
  // Exit codes are unsigned on Windows: 0xC0000005 comes back as -1073741819.
  return static_cast<int>(code);
}

}  // namespace tavren::platform
