/*
 * Picks two cores from the process's affinity mask and pins threads to them through the Linux
 * scheduler calls. The optional pair from bench_cores passes through server_core or client_core
 * into PinnedThread, and an empty value at any step means no pinning.
 */
#include "core_pinning.hpp"

#include <vector>

#include <fmt/format.h>

namespace tavren::bench {

std::optional<CorePair> bench_cores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return std::nullopt;
  std::vector<int> cores;
  for (int core = 0; core < CPU_SETSIZE; ++core)
    if (CPU_ISSET(core, &allowed)) cores.push_back(core);
  if (cores.size() < 2) return std::nullopt;
  // Allowed cores need not be adjacent: from 0, 2 and 5, the server gets 2 and the client 5.
  return CorePair{cores[cores.size() - 2], cores.back()};
}

std::optional<int> server_core(const std::optional<CorePair>& cores) {
  if (!cores) return std::nullopt;
  return cores->server;
}

std::optional<int> client_core(const std::optional<CorePair>& cores) {
  if (!cores) return std::nullopt;
  return cores->client;
}

std::string describe_pinning(const std::optional<CorePair>& cores) {
  if (!cores) return "not pinned";
  return fmt::format("server on core {}, client on core {}", cores->server, cores->client);
}

PinnedThread::PinnedThread(std::optional<int> core) {
  // The old mask is saved before it is narrowed, as the destructor restores it.
  if (!core || sched_getaffinity(0, sizeof previous_, &previous_) != 0) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(*core, &one);
  pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
}

PinnedThread::~PinnedThread() {
  if (pinned_) sched_setaffinity(0, sizeof previous_, &previous_);
}

}  // namespace tavren::bench
