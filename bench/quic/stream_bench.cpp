// Bulk stream throughput: the kit's server writes N bytes on a stream that our client
// reads to the end, both in this process on loopback. With receive coalescing off the
// client reads one datagram per call, as the reference client does: that case compares
// the stacks, and the pair of ours compares the offload.

#include <algorithm>
#include <chrono>
#include <cstring>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "cpu_clock.hpp"
#include "kit_session.hpp"
#include "transfer_counters.hpp"

namespace tavren::bench {
namespace {

constexpr size_t kWriteChunk = 4 << 20;
constexpr size_t kReadChunk = 1 << 20;

uint64_t decode_length(const std::vector<uint8_t>& bytes) {
  uint64_t length = 0;
  std::memcpy(&length, bytes.data(), sizeof length);
  return length;
}

// Reads how many bytes the client wants, sends them and ends the stream.
asio::awaitable<void> send_requested(quic::Stream stream) {
  auto request = co_await stream.read_exact(sizeof(uint64_t));
  if (!request) co_return;
  static const std::vector<uint8_t> chunk(kWriteChunk, 0x5a);
  for (uint64_t left = decode_length(*request); left > 0;) {
    const size_t size = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
    if (!co_await stream.write_all({chunk.data(), size})) co_return;
    left -= size;
  }
  (void)stream.finish();
}

asio::awaitable<Status> download(quic::Connection& connection, uint64_t bytes) {
  TAVREN_CO_ASSIGN_OR_RETURN(auto stream, connection.open_bidi_stream());
  std::vector<uint8_t> request(sizeof bytes);
  std::memcpy(request.data(), &bytes, sizeof bytes);
  TAVREN_CO_RETURN_IF_ERROR(co_await stream.write_all(request));
  for (uint64_t left = bytes; left > 0;) {
    const size_t size = static_cast<size_t>(std::min<uint64_t>(left, kReadChunk));
    TAVREN_CO_RETURN_IF_ERROR(co_await stream.read_exact(size));
    left -= size;
  }
  co_return Status{};
}

void BM_KitStreamToOurClient(benchmark::State& state) {
  const auto bytes = static_cast<uint64_t>(state.range(0));
  const bool coalescing = state.range(1) != 0;
  auto options = bench_peer_options();
  options.on_stream = send_requested;
  auto session = KitSession::connect(
      std::move(options), {.receive_coalescing = coalescing, .kernel_default_buffers = true});
  if (!session.ok()) {
    state.SkipWithError(session.error().full().c_str());
    return;
  }
  auto& connection = (*session)->connection();
  TransferTotals totals;
  for (auto _ : state) {
    const double process_before = process_cpu_seconds();
    const double thread_before = thread_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    auto done = (*session)->run<Status>([&] { return download(connection, bytes); });
    const auto end = std::chrono::steady_clock::now();
    if (!done) {
      state.SkipWithError(done.error().full().c_str());
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    totals.bytes += bytes;
    totals.both_ends_cpu += process_cpu_seconds() - process_before;
    totals.client_cpu += thread_cpu_seconds() - thread_before;
  }
  report_transfer(state, totals);
  state.SetLabel(
      fmt::format("kit server + our client, receive coalescing {}, one process: both_ends = whole "
                  "process; {}",
                  coalescing ? "on" : "off", describe_pinning((*session)->cores())));
}

BENCHMARK(BM_KitStreamToOurClient)
    ->ArgNames({"bytes", "receive_coalescing"})
    ->Args({256 << 20, 1})
    ->Args({256 << 20, 0})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavren::bench
