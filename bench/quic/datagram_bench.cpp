// Datagram throughput: the kit's server sends datagrams as fast as its connection takes
// them; our client counts what arrives. Loss is expected: the delivered rate is reported.

#include <algorithm>
#include <atomic>
#include <chrono>

#include <benchmark/benchmark.h>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "cpu_clock.hpp"
#include "kit_session.hpp"
#include "transfer_counters.hpp"

namespace tavren::bench {
namespace {

constexpr size_t kDatagramSize = 1200;
constexpr uint64_t kDatagramsPerIteration = 50'000;
constexpr int kDatagramsPerBurst = 16;

// What the sending side did, read from the client's thread.
struct Flood {
  std::atomic<uint64_t> sent{0};
  std::atomic<uint64_t> size{0};
  std::atomic<uint64_t> dropped{0};  // by the server's full send queue
  std::atomic<bool> stop{false};
};

// 1200 bytes, or the largest the connection allows when that is less.
asio::awaitable<void> flood(std::shared_ptr<Flood> flood,
                            std::shared_ptr<quic::Connection> connection) {
  const std::vector<uint8_t> datagram(kDatagramSize, 0xa5);
  const auto executor = co_await asio::this_coro::executor;
  while (!flood->stop.load(std::memory_order_relaxed)) {
    const auto limit = connection->max_datagram_size();
    if (!limit) co_return;
    const size_t size = std::min(kDatagramSize, *limit);
    // A video frame's worth at a time, as the media host sends them.
    for (int i = 0; i < kDatagramsPerBurst; ++i) {
      if (!connection->send_datagram({datagram.data(), size})) co_return;
    }
    flood->size.store(size, std::memory_order_relaxed);
    flood->sent.fetch_add(kDatagramsPerBurst, std::memory_order_relaxed);
    flood->dropped.store(connection->dropped_outgoing_datagrams(), std::memory_order_relaxed);
    // Lets acknowledgements in between, as a real sender's loop would.
    co_await asio::post(executor, asio::use_awaitable);
  }
}

asio::awaitable<Result<uint64_t>> receive(quic::Connection& connection, uint64_t count) {
  uint64_t bytes = 0;
  std::vector<uint8_t> datagram;
  for (uint64_t i = 0; i < count; ++i) {
    TAVREN_CO_RETURN_IF_ERROR(co_await connection.read_datagram(datagram));
    bytes += datagram.size();
  }
  co_return bytes;
}

void BM_KitDatagramsToOurClient(benchmark::State& state) {
  auto flooding = std::make_shared<Flood>();
  auto options = bench_peer_options();
  options.on_connected = [flooding](std::shared_ptr<quic::Connection> connection) {
    return flood(flooding, std::move(connection));
  };
  auto session = KitSession::connect(std::move(options));
  if (!session.ok()) {
    state.SkipWithError(session.error().full().c_str());
    return;
  }
  auto& connection = (*session)->connection();
  TransferTotals totals;
  uint64_t sent = 0;
  uint64_t delivered = 0;
  uint64_t sender_dropped = 0;
  uint64_t client_dropped = 0;
  for (auto _ : state) {
    const uint64_t sent_before = flooding->sent.load();
    const uint64_t sender_dropped_before = flooding->dropped.load();
    const uint64_t client_dropped_before = connection.dropped_incoming_datagrams();
    const double process_before = process_cpu_seconds();
    const double thread_before = thread_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    auto bytes = (*session)->run<Result<uint64_t>>(
        [&] { return receive(connection, kDatagramsPerIteration); });
    const auto end = std::chrono::steady_clock::now();
    if (!bytes.ok()) {
      state.SkipWithError(bytes.error().full().c_str());
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    sent += flooding->sent.load() - sent_before;
    delivered += kDatagramsPerIteration;
    sender_dropped += flooding->dropped.load() - sender_dropped_before;
    client_dropped += connection.dropped_incoming_datagrams() - client_dropped_before;
    totals.bytes += *bytes;
    totals.both_ends_cpu += process_cpu_seconds() - process_before;
    totals.client_cpu += thread_cpu_seconds() - thread_before;
  }
  flooding->stop = true;
  report_transfer(state, totals);
  // The size starts below 1200 until path MTU discovery raises the connection's limit.
  state.counters["mean_size"] =
      delivered == 0 ? 0.0 : static_cast<double>(totals.bytes) / static_cast<double>(delivered);
  state.counters["last_size_sent"] = static_cast<double>(flooding->size.load());
  // Sent: handed to the server's connection, which may drop some from a full queue.
  state.counters["sent"] = static_cast<double>(sent);
  state.counters["delivered"] = static_cast<double>(delivered);
  state.counters["dropped_server_queue"] = static_cast<double>(sender_dropped);
  // Arrived, but the client's full receive queue let them go before the reader took them.
  state.counters["dropped_client_queue"] = static_cast<double>(client_dropped);
  state.counters["delivered_ratio"] =
      sent == 0 ? 0.0 : static_cast<double>(delivered) / static_cast<double>(sent);
  state.SetLabel("kit server + our client, one process: both_ends = whole process; " +
                 describe_pinning((*session)->cores()));
}

BENCHMARK(BM_KitDatagramsToOurClient)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavren::bench
