/*
 * Starts a client process for a test with its own environment, working folder and output files,
 * waits for it to end and returns one exit number.
 */
#include "client/tests/client_spawn.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace tavren::client::testing {
namespace {

// The pointers lead into the strings of `texts`, so that vector must stay alive and unchanged
// while they are used. The null at the end is how the spawn call finds the end of a list.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts)
    out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

int spawn_and_wait(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& environment,
                   const std::filesystem::path& folder, const std::filesystem::path& out,
                   const std::filesystem::path& err) {
  std::vector<std::string> argv = args;
  std::vector<std::string> envp;
  // The child gets just these variables and inherits none from the test process.
  for (const auto& [name, value] : environment)
    envp.push_back(name + "=" + value);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT, 0600);
  // File actions run in order, so relative output paths are resolved before the folder changes.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  auto argv_c = c_strings(argv);
  auto envp_c = c_strings(envp);
  const int spawned = posix_spawn(&pid, argv_c[0], &actions, nullptr, argv_c.data(), envp_c.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("could not start " + args.front());

  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0) {
  }
  // A child ended by signal 9 gives 128 + 9 = 137.
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

std::string as_written_text(std::string written) {
  return written;
}

}  // namespace tavren::client::testing
