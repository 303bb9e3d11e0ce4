/*
 * Starts a program with posix_spawnp and follows it until it ends. reap() is the one place that
 * calls waitpid; running(), wait_for() and stop() go through it and share the exit code it stores.
 * Destroying or overwriting a ChildProcess stops its child first.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "platform/files.hpp"
#include "platform/posix/spawn_actions.hpp"
#include "support/wait_until.hpp"

extern char** environ;

namespace tavren::testing {
namespace {

using platform::SpawnActions;

// Follows the shell's convention for signals: a child ended by SIGKILL (9) gives 137.
int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

Result<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                         const std::filesystem::path& output) {
  if (argv.empty()) return Error("no program to start");
  std::vector<char*> args;
  // The pointers lead into `argv`, which has to stay unchanged until the spawn returns.
  for (const auto& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  SpawnActions actions;
  const std::string out = output.string();
  posix_spawn_file_actions_addopen(actions.get(), 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // Comes after the open, so that stderr shares the file and its offset with stdout.
  posix_spawn_file_actions_adddup2(actions.get(), 1, 2);
  pid_t pid = -1;
  // The error number is the return value; errno is not used.
  if (const int rc = posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ);
      rc != 0) {
    return Error(fmt::format("starting {}: error {}", argv[0], rc));
  }
  return ChildProcess(pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      process_(std::exchange(other.process_, platform::kNoHandle)),
      exit_code_(other.exit_code_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // Must come before pid_ is overwritten, or the old child could no longer be stopped or reaped.
    stop();
    pid_ = std::exchange(other.pid_, -1);
    exit_code_ = other.exit_code_;
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  stop();
}

bool ChildProcess::reap(int options) {
  // A reaped pid may be given to another process, so it is never waited for twice.
  if (pid_ < 0 || exit_code_) return true;
  int status = 0;
  pid_t got = -1;
  do {
    got = ::waitpid(pid_, &status, options);
  } while (got < 0 && errno == EINTR);
  // Happens only with WNOHANG: the child is still running.
  if (got == 0) return false;
  // Reaped now, or by someone else already: either way it is gone.
  exit_code_ = got == pid_ ? exit_code_of(status) : -1;
  return true;
}

bool ChildProcess::running() {
  return !reap(WNOHANG);
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds limit) {
  if (reap(WNOHANG)) return exit_code_;
  // Readable once the child has ended, so the wait needs no polling; a kernel without
  // process descriptors leaves only looking again.
  // By number: Debian 12's <sys/pidfd.h> lacks C linkage.
  const platform::File ended(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
  if (!ended.is_open()) {
    if (!wait_until([&] { return reap(WNOHANG); }, limit)) return std::nullopt;
    return exit_code_;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // reap() decides, not poll's result. With a limit of 90 s the first poll lasts at most 60 s and
  // the next gets the rest. On a timeout the child keeps running.
  while (!reap(WNOHANG)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd watch{ended.fd(), POLLIN, 0};
    (void)::poll(&watch, 1, static_cast<int>(std::min<long>(left.count(), 60'000)));
  }
  return exit_code_;
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
  if (pid_ < 0 || !running()) return;
  ::kill(pid_, SIGTERM);
  // Any exit code counts here, even 0; only a timeout leads on to SIGKILL.
  if (wait_for(grace)) return;
  ::kill(pid_, SIGKILL);
  // Can block without a limit, since SIGKILL cannot be caught or ignored.
  reap(0);
}

std::optional<std::filesystem::path> find_executable(
    const std::string& name, const std::vector<std::filesystem::path>& folders) {
  // The first folder with a match wins.
  for (const auto& folder : folders) {
    const auto candidate = folder / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace tavren::testing
