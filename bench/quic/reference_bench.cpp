// The reference: Debian's gtlsclient downloading the same number of bytes from
// gtlsserver (ngtcp2's own example programs over HTTP/3) on loopback, with the settings
// in matched_settings.hpp. The client reads one datagram per call. Both are child
// processes, each started on a core of its own, so their CPU comes from
// getrusage(RUSAGE_CHILDREN) once each is reaped.

#include <fmt/format.h>
#include <chrono>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "core_pinning.hpp"
#include "cpu_clock.hpp"
#include "kit_session.hpp"
#include "matched_settings.hpp"
#include "peers/ngtcp2_example_server.hpp"
#include "support/temp_dir.hpp"
#include "transfer_counters.hpp"

namespace tavren::bench {
namespace {

constexpr auto kDownloadLimit = std::chrono::seconds(120);

struct Download {
  double seconds = 0;
  double client_cpu = 0;
};

std::vector<std::string> client_arguments(const std::filesystem::path& program, uint16_t port,
                                          const std::vector<std::string>& extra) {
  const std::string url = fmt::format("https://127.0.0.1:{}/blob", port);
  std::vector<std::string> argv = {program.string(), "-q", "--exit-on-all-streams-close"};
  const auto matched = matched_client_arguments();
  argv.insert(argv.end(), matched.begin(), matched.end());
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.insert(argv.end(), {"127.0.0.1", std::to_string(port), url});
  return argv;
}

// Pins only the start, so that the calling thread's waiting does not take the child's core.
Result<testing::ChildProcess> start_on_core(const std::vector<std::string>& argv,
                                            std::optional<int> core) {
  const PinnedThread pin(core);
  return testing::ChildProcess::start(argv);
}

// One gtlsclient run on `core`, the body discarded unless `extra` says where to save it.
Result<Download> run_client(uint16_t port, std::optional<int> core,
                            const std::vector<std::string>& extra = {}) {
  TAVREN_ASSIGN_OR_RETURN(const auto program, testing::ngtcp2_example_program("gtlsclient"));
  const double cpu_before = children_cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  TAVREN_ASSIGN_OR_RETURN(auto client, start_on_core(client_arguments(program, port, extra), core));
  const auto code = client.wait_for(kDownloadLimit);
  const auto end = std::chrono::steady_clock::now();
  if (!code) return Error("gtlsclient did not finish in time");
  if (*code != 0) return Error(fmt::format("gtlsclient exited with {}", *code));
  return Download{std::chrono::duration<double>(end - start).count(),
                  children_cpu_seconds() - cpu_before};
}

Result<std::unique_ptr<testing::Ngtcp2ExampleServer>> start_server(
    const std::filesystem::path& htdocs, std::optional<int> core) {
  testing::Ngtcp2ExampleServerOptions options;
  options.key_path = bench_certificate().key_path;
  options.certificate_path = bench_certificate().cert_path;
  options.htdocs = htdocs;
  options.extra_arguments = matched_server_arguments();
  const PinnedThread pin(core);
  return testing::Ngtcp2ExampleServer::start(options);
}

// Saves one download and checks its size, so that a fast failure cannot pass for speed.
Status check_download(const std::filesystem::path& htdocs, uint64_t bytes) {
  testing::TempDir saved;
  TAVREN_ASSIGN_OR_RETURN(const auto server, start_server(htdocs, std::nullopt));
  TAVREN_RETURN_IF_ERROR(
      run_client(server->port(), std::nullopt, {"--download", saved.path().string()}));
  const auto size = std::filesystem::file_size(saved / "blob");
  if (size != bytes) return Error(fmt::format("downloaded {} bytes, not {}", size, bytes));
  return {};
}

void BM_GtlsServerToGtlsClient(benchmark::State& state) {
  const auto bytes = static_cast<uint64_t>(state.range(0));
  testing::TempDir htdocs;
  {
    const auto blob = htdocs.write("blob", "");
    std::filesystem::resize_file(blob, bytes);
  }
  if (auto checked = check_download(htdocs.path(), bytes); !checked) {
    state.SkipWithError(checked.error().full().c_str());
    return;
  }
  const auto cores = bench_cores();
  TransferTotals totals;
  for (auto _ : state) {
    // A fresh server for each download, so that its CPU is counted once it is reaped.
    const double cpu_before = children_cpu_seconds();
    auto server = start_server(htdocs.path(), server_core(cores));
    if (!server.ok()) {
      state.SkipWithError(server.error().full().c_str());
      return;
    }
    auto download = run_client((*server)->port(), client_core(cores));
    server->reset();
    if (!download) {
      state.SkipWithError(download.error().full().c_str());
      return;
    }
    state.SetIterationTime(download->seconds);
    totals.bytes += bytes;
    totals.client_cpu += download->client_cpu;
    totals.both_ends_cpu += children_cpu_seconds() - cpu_before;
  }
  report_transfer(state, totals);
  state.SetLabel("gtlsserver + gtlsclient, two processes: both_ends = server + client; " +
                 describe_pinning(cores));
}

BENCHMARK(BM_GtlsServerToGtlsClient)
    ->Arg(256 << 20)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavren::bench
