// The quinn reference: quinn 0.9.3 (Debian's crate sources) on both ends, from the small
// peer in bench/quinn_peer that scripts/setup_bench.sh builds offline. The same shapes as
// ours: one stream of N bytes written in 4 MiB pieces and read in 1 MiB ones, and
// datagrams of 1200 bytes sent 16 at a time as fast as the connection takes them. Server
// and client are child processes on cores of their own; the client's CPU comes from
// getrusage(RUSAGE_CHILDREN) once it is reaped, its transfer time from its own report.

#include <fmt/format.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <benchmark/benchmark.h>

#include "core_pinning.hpp"
#include "cpu_clock.hpp"
#include "kit_session.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "transfer_counters.hpp"

namespace tavren::bench {
namespace {

constexpr auto kQuinnRunLimit = std::chrono::seconds(120);
// As many as BM_KitDatagramsToOurClient reads per iteration.
constexpr uint64_t kQuinnDatagramsPerRun = 50'000;

std::filesystem::path quinn_peer_program() {
  if (const char* set = std::getenv("TAVREN_QUINN_PEER")) return set;
  return TAVREN_QUINN_PEER;
}

// What the client said of its transfer.
struct Taken {
  double seconds = 0;
  uint64_t bytes = 0;
  double client_cpu = 0;
};

Result<Taken> parse_report(const std::string& text) {
  Taken taken;
  unsigned long long bytes = 0;
  unsigned long long datagrams = 0;
  if (std::sscanf(text.c_str(), "seconds=%lf bytes=%llu datagrams=%llu", &taken.seconds, &bytes,
                  &datagrams) != 3) {
    return Error("the quinn client's report is unreadable: " + text);
  }
  taken.bytes = bytes;
  return taken;
}

// rustls (through ring) reads an EC key only in PKCS #8; certtool writes SEC1.
Status write_pkcs8_key(const std::filesystem::path& to) {
  TAVREN_ASSIGN_OR_RETURN(
      auto convert,
      testing::ChildProcess::start({"openssl", "pkcs8", "-topk8", "-nocrypt", "-in",
                                    bench_certificate().key_path.string(), "-out", to.string()}));
  if (convert.wait_for(std::chrono::seconds(10)) != 0) return Error("openssl pkcs8 failed");
  return {};
}

// Started on its core; it prints its port once it listens.
class QuinnServer {
 public:
  static Result<std::unique_ptr<QuinnServer>> start(std::optional<int> core) {
    std::unique_ptr<QuinnServer> server(new QuinnServer);
    const auto log = server->files_ / "server.log";
    const auto key = server->files_ / "key.pem";
    TAVREN_RETURN_IF_ERROR(write_pkcs8_key(key));
    {
      const PinnedThread pin(core);
      TAVREN_ASSIGN_OR_RETURN(
          auto process,
          testing::ChildProcess::start({quinn_peer_program().string(), "server",
                                        bench_certificate().cert_path.string(), key.string()},
                                       log));
      server->process_.emplace(std::move(process));
    }
    std::string said;
    testing::wait_until(
        [&] {
          said = testing::read_whole_file(log);
          return said.find('\n') != std::string::npos || !server->process_->running();
        },
        std::chrono::seconds(10));
    const int port = std::atoi(said.c_str());
    if (port <= 0 || port > 65535) return Error("the quinn server did not start: " + said);
    server->port_ = static_cast<uint16_t>(port);
    return server;
  }
  uint16_t port() const { return port_; }

 private:
  QuinnServer() = default;
  testing::TempDir files_;
  std::optional<testing::ChildProcess> process_;
  uint16_t port_ = 0;
};

Result<Taken> run_quinn_client(uint16_t port, std::optional<int> core, const std::string& kind,
                               uint64_t count) {
  const testing::TempDir files;
  const auto log = files / "client.log";
  const double cpu_before = children_cpu_seconds();
  std::optional<testing::ChildProcess> client;
  {
    const PinnedThread pin(core);
    TAVREN_ASSIGN_OR_RETURN(auto process, testing::ChildProcess::start(
                                              {quinn_peer_program().string(), "client",
                                               bench_certificate().cert_path.string(),
                                               std::to_string(port), kind, std::to_string(count)},
                                              log));
    client.emplace(std::move(process));
  }
  const auto code = client->wait_for(kQuinnRunLimit);
  if (!code) return Error("the quinn client did not finish in time");
  const std::string said = testing::read_whole_file(log);
  if (*code != 0) return Error(fmt::format("the quinn client exited with {}: {}", *code, said));
  TAVREN_ASSIGN_OR_RETURN(Taken taken, parse_report(said));
  taken.client_cpu = children_cpu_seconds() - cpu_before;
  return taken;
}

void quinn_to_quinn(benchmark::State& state, const std::string& kind, uint64_t count) {
  if (!std::filesystem::exists(quinn_peer_program())) {
    return state.SkipWithError("no quinn peer: run bash scripts/setup_bench.sh");
  }
  const auto cores = bench_cores();
  TransferTotals totals;
  uint64_t items = 0;
  for (auto _ : state) {
    // A fresh server for each run, so that its CPU is counted once it is reaped.
    const double cpu_before = children_cpu_seconds();
    auto server = QuinnServer::start(server_core(cores));
    if (!server.ok()) return state.SkipWithError(server.error().full().c_str());
    auto taken = run_quinn_client((*server)->port(), client_core(cores), kind, count);
    server->reset();
    if (!taken.ok()) return state.SkipWithError(taken.error().full().c_str());
    if (kind == "stream" && taken->bytes != count) {
      return state.SkipWithError(fmt::format("{} bytes came, not {}", taken->bytes, count).c_str());
    }
    state.SetIterationTime(taken->seconds);
    totals.bytes += taken->bytes;
    totals.client_cpu += taken->client_cpu;
    totals.both_ends_cpu += children_cpu_seconds() - cpu_before;
    items += kind == "stream" ? 0 : count;
  }
  report_transfer(state, totals);
  if (items > 0) state.counters["delivered"] = static_cast<double>(items);
  state.SetLabel("quinn server + quinn client, two processes: both_ends = server + client; " +
                 describe_pinning(cores));
}

void BM_QuinnServerToQuinnClient(benchmark::State& state) {
  quinn_to_quinn(state, "stream", static_cast<uint64_t>(state.range(0)));
}

void BM_QuinnDatagramsToQuinnClient(benchmark::State& state) {
  quinn_to_quinn(state, "datagrams", kQuinnDatagramsPerRun);
}

BENCHMARK(BM_QuinnServerToQuinnClient)
    ->Arg(256 << 20)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuinnDatagramsToQuinnClient)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavren::bench
