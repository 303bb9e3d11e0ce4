#include "support/live_threads.hpp"

#include <filesystem>
#include <iterator>

namespace tavren::testing {

std::size_t live_threads() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

}  // namespace tavren::testing
