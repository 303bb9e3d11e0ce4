/*
 * Runs a program to its end within a time limit and returns its exit status. run_program starts
 * the child with its standard streams on /dev/null, and wait_for_child then polls until it ends or
 * is killed at the deadline.
 */
#include "platform/program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include <fmt/format.h>

#include "platform/files.hpp"
#include "platform/posix/spawn_actions.hpp"

extern char** environ;

namespace tavren::platform {
namespace {

int exit_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by a signal gets the shell's numbering: SIGKILL, 9, gives 137.
  return 128 + WTERMSIG(status);
}

// Polls, since a child of a program with other threads cannot be waited for with a time
// limit any other way without a signal handler.
Result<int> wait_for_child(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return exit_status(status);
    if (got < 0 && errno != EINTR) return os_error(errno);
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      // A killed child must still be waited for, or it stays behind as a zombie.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return Error(fmt::format("it did not finish within {} ms", limit.count()));
    }
    std::this_thread::sleep_for(pause);
    // The pauses run 1, 2, 4, 8, 16 and then 20 ms, so a short program is noticed quickly and a
    // long one costs little.
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

}  // namespace

Result<int> run_program(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  if (argv.empty()) return Error("no program to run");
  std::vector<char*> args;
  for (const auto& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  // The argument array must end with a null pointer.
  args.push_back(nullptr);
  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  // Needs the open of 1 before it, as the actions run in order.
  posix_spawn_file_actions_adddup2(actions.get(), 1, 2);
  pid_t pid = -1;
  if (const int rc = ::posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ);
      rc != 0) {
    // posix_spawnp returns its error code and does not report it through errno.
    if (rc == ENOENT)
      return Error::with(ProgramMissing{}, fmt::format("{} is not installed", argv[0]));
    return os_error(rc).context(fmt::format("starting {}", argv[0]));
  }
  return wait_for_child(pid, limit).context(fmt::format("running {}", argv[0]));
}

}  // namespace tavren::platform
