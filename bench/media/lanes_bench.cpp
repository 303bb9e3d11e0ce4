// Input latency on loopback, from the window's queue to the host's receipt, with and
// without a 1 MiB clipboard text in flight on the clipboard lane of the same connection.
// Input goes at priority 10, the clipboard at -1: input must not wait behind it.
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/loopback_lanes.hpp"

namespace tavren::media {
namespace {

using bench::LoopbackLanes;

void input_latency(benchmark::State& state, bool clipboard_in_flight) {
  LoopbackLanes lanes;
  if (clipboard_in_flight) lanes.start_clipboard_traffic();
  const size_t clipboard_before = lanes.clipboard_messages();
  std::vector<double> micros;
  for (auto _ : state) {
    const auto latency = lanes.one_event();
    state.SetIterationTime(std::chrono::duration<double>(latency).count());
    micros.push_back(std::chrono::duration<double, std::micro>(latency).count());
    // Apart enough that each event meets the lane idle or mid-clipboard, not a burst.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  std::sort(micros.begin(), micros.end());
  const auto at = [&](double q) { return micros[static_cast<size_t>(q * (micros.size() - 1))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["clipboard_MiB_meanwhile"] =
      static_cast<double>(lanes.clipboard_messages() - clipboard_before);
}

BENCHMARK_CAPTURE(input_latency, idle_lanes, false)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(input_latency, clipboard_1mib_in_flight, true)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavren::media
