#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.hpp"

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
struct ProgramStart {
  std::filesystem::path program;
  std::vector<std::string> arguments;  // after the program's own name
  // Set over this process's environment; the rest is inherited.
  std::vector<std::pair<std::string, std::string>> environment;
  int output_fd = -1;  // standard output; -1 for the null device
  int error_fd = -1;   // standard error; -1 for the null device
};

// A program started in the background. Going away neither stops it nor waits for it.
class SpawnedProgram {
 public:
  explicit SpawnedProgram(pid_t pid) : pid_(pid) {}
  SpawnedProgram(SpawnedProgram&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)), end_(other.end_) {}
  SpawnedProgram& operator=(SpawnedProgram&& other) noexcept;
  SpawnedProgram(const SpawnedProgram&) = delete;
  SpawnedProgram& operator=(const SpawnedProgram&) = delete;
  ~SpawnedProgram() = default;

  pid_t pid() const { return pid_; }
  // How it ended, or nothing while it runs; never waits. Once it has ended the answer
  // stays the same.
  Result<std::optional<ProgramEnd>> try_wait();

 private:
  pid_t pid_ = -1;
  std::optional<ProgramEnd> end_;
};

// Starts the program with its arguments as a list, never through a shell. The error is
// the system's own ("No such file or directory (os error 2)").
Result<SpawnedProgram> spawn_program(const ProgramStart& start);

}  // namespace tavren::platform
