/*
 * Opens a link by handing it to a program as its single argument. The open call returns as soon as
 * the program has started, so success says nothing about how the program ends.
 */
#include "platform/shell_open.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/files.hpp"
#include "platform/posix/spawn_actions.hpp"
#include "platform/program.hpp"

extern char** environ;

namespace tavren::platform {
namespace {

// Waits on a detached thread, so that the caller is not held up and the ended child does not stay
// a zombie.
void reap_when_done(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

Status ProgramShellOpener::open(std::string_view link) {
  // A string_view need not end with a null byte, and the argument array wants writable characters,
  // so the link is copied.
  std::string target(link);
  std::vector<char*> args{program_.data(), target.data(), nullptr};
  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), 1, 2);
  pid_t pid = -1;
  if (const int rc =
          ::posix_spawnp(&pid, program_.c_str(), actions.get(), nullptr, args.data(), environ);
      rc != 0) {
    if (rc == ENOENT)
      return Error::with(ProgramMissing{}, fmt::format("{} is not installed", program_));
    return os_error(rc).context(fmt::format("starting {}", program_));
  }
  reap_when_done(pid);
  return success();
}

std::string ProgramShellOpener::name() const {
  return program_;
}

ShellOpener& system_shell_opener() {
  // One opener, built on first use and shared by all callers.
  static ProgramShellOpener opener;
  return opener;
}

}  // namespace tavren::platform
