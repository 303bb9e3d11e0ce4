#pragma once

// Each side of a transfer on a core of its own, so that the sender and the receiver do
// not take turns on one core and the scheduler does not move them mid-run.

#include <sched.h>

#include <optional>
#include <string>

namespace tavren::bench {

struct CorePair {
  int server = 0;
  int client = 0;
};

// The last two cores this process may run on; nothing when it may run on fewer.
std::optional<CorePair> bench_cores();

std::optional<int> server_core(const std::optional<CorePair>& cores);
std::optional<int> client_core(const std::optional<CorePair>& cores);

// "server on core 6, client on core 7", or "not pinned", for the benchmark's label.
std::string describe_pinning(const std::optional<CorePair>& cores);

// Pins the calling thread to `core` while it lives, then gives it back the cores it had.
// Threads and processes it starts meanwhile keep the pin. No core: changes nothing.
class PinnedThread {
 public:
  explicit PinnedThread(std::optional<int> core);
  ~PinnedThread();
  PinnedThread(const PinnedThread&) = delete;
  PinnedThread& operator=(const PinnedThread&) = delete;

  bool pinned() const { return pinned_; }

 private:
  cpu_set_t previous_{};
  bool pinned_ = false;
};

}  // namespace tavren::bench
