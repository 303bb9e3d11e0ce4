#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "platform/native_handle.hpp"

namespace tavren::testing {

// A program started with an argument list; stopped and reaped when its guard goes, so
// that a failing test leaves nothing running.
class ChildProcess {
 public:
  // Starts `argv[0]`, a path or a name looked up on PATH, with standard output and error both going
  // to `output`.
  static Result<ChildProcess> start(const std::vector<std::string>& argv,
                                    const std::filesystem::path& output = "/dev/null");

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  platform::ProcessId pid() const { return pid_; }
  // Whether it still runs; an ended child is reaped here.
  bool running();
  // Waits up to `limit` for it to end by itself: its exit code (128 + signal when killed),
  // or nothing while it still runs.
  std::optional<int> wait_for(std::chrono::milliseconds limit);
  // SIGTERM, SIGKILL after `grace`, then reaps; does nothing once it has ended. On Windows,
  // which has no polite request, it is ended at once.
  void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(1000));

 private:
  explicit ChildProcess(platform::ProcessId pid,
                        platform::NativeHandle process = platform::kNoHandle)
      : pid_(pid), process_(process) {}
  bool reap(int options);

  platform::ProcessId pid_ = -1;
  platform::NativeHandle process_ = platform::kNoHandle;  // on Windows
  std::optional<int> exit_code_;
};

// The first of `folders` holding an executable called `name`.
std::optional<std::filesystem::path> find_executable(
    const std::string& name, const std::vector<std::filesystem::path>& folders);

}  // namespace tavren::testing
