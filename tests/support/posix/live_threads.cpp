/*
 * Counts and names this process's threads from /proc/self/task, where Linux keeps one folder per
 * thread.
 */
#include "support/live_threads.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace tavren::testing {

std::size_t live_threads() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    // If the thread has ended meanwhile, nothing can be read and its name stays empty.
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  return names;
}

}  // namespace tavren::testing
