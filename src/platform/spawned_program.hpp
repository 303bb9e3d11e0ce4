#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "platform/native_handle.hpp"

namespace tavren::platform {

// How a started program ended.
struct ProgramEnd {
  enum class Kind { Exited, Signalled };
  Kind kind;
  int number;  // the exit status, or the signal that ended it

  bool operator==(const ProgramEnd&) const = default;
};

// What to start. The program is an absolute path: nothing is ever searched for it. Its
// standard input is the null device; descriptors other than its three standard streams
// stay with this process.
// A signal's name, "SIGKILL"; "an unknown signal" for a number the system does not name (on
// Windows, which ends no program by a signal, every number).
std::string signal_name(int number);

struct ProgramStart {
  std::filesystem::path program;
  std::vector<std::string> arguments;  // after the program's own name
  // Set over this process's environment; the rest is inherited.
  std::vector<std::pair<std::string, std::string>> environment;
  NativeHandle output_fd = kNoHandle;  // standard output; none for the null device
  NativeHandle error_fd = kNoHandle;   // standard error; none for the null device
};

// A program started in the background. Going away neither stops it nor waits for it.
class SpawnedProgram {
 public:
  // `process` is the handle to wait on where the system has one (Windows), none here.
  explicit SpawnedProgram(ProcessId pid, NativeHandle process = kNoHandle)
      : pid_(pid), process_(process) {}
  SpawnedProgram(SpawnedProgram&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)),
        process_(std::exchange(other.process_, kNoHandle)),
        end_(other.end_) {}
  SpawnedProgram& operator=(SpawnedProgram&& other) noexcept;
  SpawnedProgram(const SpawnedProgram&) = delete;
  SpawnedProgram& operator=(const SpawnedProgram&) = delete;
  ~SpawnedProgram();

  ProcessId pid() const { return pid_; }
  // How it ended, or nothing while it runs; never waits. Once it has ended the answer
  // stays the same.
  Result<std::optional<ProgramEnd>> try_wait();

 private:
  ProcessId pid_ = -1;
  NativeHandle process_ = kNoHandle;
  std::optional<ProgramEnd> end_;
};

// Starts the program with its arguments as a list, never through a shell. The error is
// the system's own ("No such file or directory (os error 2)").
Result<SpawnedProgram> spawn_program(const ProgramStart& start);

}  // namespace tavren::platform
