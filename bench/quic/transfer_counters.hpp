#pragma once

#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

namespace tavren::bench {

// What the iterations of one case moved and spent.
struct TransferTotals {
  uint64_t bytes = 0;
  double both_ends_cpu = 0;  // sender and receiver together
  double client_cpu = 0;     // the receiving client alone
};

// bytes/s over the measured time, and CPU seconds per gigabyte (10^9 bytes) moved, for
// both ends together and for the client alone.
inline void report_transfer(benchmark::State& state, const TransferTotals& totals) {
  const double gigabytes = static_cast<double>(totals.bytes) / 1e9;
  state.counters["bytes/s"] =
      benchmark::Counter(static_cast<double>(totals.bytes), benchmark::Counter::kIsRate);
  if (gigabytes <= 0) return;
  state.counters["cpu_s/GB_both_ends"] = totals.both_ends_cpu / gigabytes;
  state.counters["cpu_s/GB_client"] = totals.client_cpu / gigabytes;
}

}  // namespace tavren::bench
