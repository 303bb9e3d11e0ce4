/*
 * Starts a program without waiting for it and lets the caller ask later whether it has ended.
 * spawn_program prepares the arguments, environment and descriptors, then returns a SpawnedProgram
 * that holds the process id. try_wait polls that id and remembers the end once it is known.
 */
#include "platform/spawned_program.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string.h>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/files.hpp"
#include "platform/posix/spawn_actions.hpp"

extern char** environ;

namespace tavren::platform {
namespace {

bool overridden(const char* entry, const ProgramStart& start) {
  const char* equals = std::strchr(entry, '=');
  // An entry without an equals sign has no name to compare, so it is passed on.
  if (equals == nullptr) return false;
  const std::string_view name(entry, static_cast<size_t>(equals - entry));
  for (const auto& [set_name, value] : start.environment) {
    if (name == set_name) return true;
  }
  return false;
}

// Copies the parent's entries except those that start replaces, then adds the new ones, so a
// replaced name does not also keep its old value.
std::vector<std::string> child_environment(const ProgramStart& start) {
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (!overridden(*entry, start)) out.emplace_back(*entry);
  }
  for (const auto& [name, value] : start.environment)
    out.push_back(name + "=" + value);
  return out;
}

// The pointers lead into the given strings, so texts must outlive the result and stay unchanged
// until the spawn is done.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts)
    out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// A negative handle means that the stream is discarded.
void stream_to(SpawnActions& actions, int child_fd, NativeHandle fd) {
  if (fd < 0) {
    posix_spawn_file_actions_addopen(actions.get(), child_fd, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(actions.get(), fd, child_fd);
  }
}

}  // namespace

SpawnedProgram& SpawnedProgram::operator=(SpawnedProgram&& other) noexcept {
  // The source loses its id, so a later try_wait on it cannot reap this child.
  pid_ = std::exchange(other.pid_, -1);
  end_ = other.end_;
  return *this;
}

// Nothing to release: a process id is no handle here.
SpawnedProgram::~SpawnedProgram() = default;

// An empty optional means that the program is still running.
Result<std::optional<ProgramEnd>> SpawnedProgram::try_wait() {
  // waitpid reports an ended child once and then forgets it, so later calls answer from the stored
  // end.
  if (end_) return end_;
  if (pid_ < 0) return Error("the program was never started");
  int status = 0;
  pid_t got = -1;
  do {
    got = ::waitpid(pid_, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return os_error(errno);
  if (got == 0) return std::optional<ProgramEnd>();
  if (WIFSIGNALED(status)) {
    end_ = ProgramEnd{ProgramEnd::Kind::Signalled, WTERMSIG(status)};
  } else {
    end_ = ProgramEnd{ProgramEnd::Kind::Exited, WEXITSTATUS(status)};
  }
  return end_;
}

Result<SpawnedProgram> spawn_program(const ProgramStart& start) {
  // posix_spawn does no PATH search, and a relative path would depend on the current folder.
  if (!start.program.is_absolute()) {
    return Error("only a program given by its full path is started");
  }
  std::vector<std::string> argv{start.program.string()};
  argv.insert(argv.end(), start.arguments.begin(), start.arguments.end());
  std::vector<std::string> envp = child_environment(start);
  auto argv_c = c_strings(argv);
  auto envp_c = c_strings(envp);

  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  stream_to(actions, 1, start.output_fd);
  stream_to(actions, 2, start.error_fd);
  // Must stay last: it closes everything from 3 up, including the descriptors that the steps above
  // duplicate.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  pid_t pid = -1;
  if (const int rc =
          ::posix_spawn(&pid, argv_c[0], actions.get(), nullptr, argv_c.data(), envp_c.data());
      rc != 0) {
    return os_error(rc);
  }
  return SpawnedProgram(pid);
}

std::string signal_name(int number) {
  const char* abbreviation = ::sigabbrev_np(number);
  // The abbreviation comes without its prefix: KILL becomes SIGKILL. An unknown number gives null.
  return abbreviation ? fmt::format("SIG{}", abbreviation) : "an unknown signal";
}

}  // namespace tavren::platform
