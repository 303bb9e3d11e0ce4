// The logger's cost on a hot thread: an event its filter drops (the decode thread's per-frame
// trace line with logging at info), an event it writes to a file sink on /dev/null, and beside
// them fprintf of the same line to /dev/null, buffered and flushed per line.
#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "env/log.hpp"

namespace {

using namespace tavren::log;

constexpr std::string_view kTarget = "vesk_media::pipeline";

// The check-first call form where the logger has one; the plain function otherwise, so this
// file builds against the logger before and after the change.
#ifdef TAVREN_LOG_TRACE
#define BENCH_TRACE(...) TAVREN_LOG_TRACE(__VA_ARGS__)
#define BENCH_INFO(...) TAVREN_LOG_INFO(__VA_ARGS__)
#else
#define BENCH_TRACE(...) ::tavren::log::trace(__VA_ARGS__)
#define BENCH_INFO(...) ::tavren::log::info(__VA_ARGS__)
#endif

// Logging at info to one file sink on /dev/null, installed once for the whole run.
void install_devnull_logger() {
  static const bool installed = [] {
    std::vector<std::unique_ptr<Sink>> sinks;
    sinks.push_back(file_sink(::open("/dev/null", O_WRONLY | O_CLOEXEC)));
    install(*Filter::parse("info"), std::move(sinks));
    return true;
  }();
  benchmark::DoNotOptimize(installed);
}

void BM_FilteredOut_CheckFirst(benchmark::State& state) {
  install_devnull_logger();
  uint64_t frame = 0;
  for (auto _ : state) {
    ++frame;
    BENCH_TRACE(kTarget, "decode: frame decoded",
                {{"frame", frame}, {"bytes", frame * 7}, {"ms", 1.25}});
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FilteredOut_CheckFirst);

// The function form with the same fields: they stay views until the first check passes.
void BM_FilteredOut_Function(benchmark::State& state) {
  install_devnull_logger();
  uint64_t frame = 0;
  for (auto _ : state) {
    ++frame;
    trace(kTarget, "decode: frame decoded", {{"frame", frame}, {"bytes", frame * 7}, {"ms", 1.25}});
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FilteredOut_Function);

// Both forms with a text field, as the warnings and errors that name a path or a cause.
void BM_FilteredOut_CheckFirstText(benchmark::State& state) {
  install_devnull_logger();
  const std::string path = "/home/someone/.config/Tavren/settings.json";
  for (auto _ : state) {
    BENCH_TRACE(kTarget, "settings: loaded", {{"path", path}, {"entries", 12}});
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FilteredOut_CheckFirstText);

void BM_FilteredOut_FunctionText(benchmark::State& state) {
  install_devnull_logger();
  const std::string path = "/home/someone/.config/Tavren/settings.json";
  for (auto _ : state) {
    trace(kTarget, "settings: loaded", {{"path", path}, {"entries", 12}});
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FilteredOut_FunctionText);

void BM_Emitted_FileSink(benchmark::State& state) {
  install_devnull_logger();
  uint64_t frame = 0;
  for (auto _ : state) {
    ++frame;
    BENCH_INFO(kTarget, "decode: frame decoded",
               {{"frame", frame}, {"bytes", frame * 7}, {"ms", 1.25}});
  }
}
BENCHMARK(BM_Emitted_FileSink);
BENCHMARK(BM_Emitted_FileSink)->Threads(4)->UseRealTime();

FILE* devnull_stream() {
  static FILE* const stream = std::fopen("/dev/null", "w");
  return stream;
}

void BM_Fprintf_DevNull(benchmark::State& state) {
  FILE* const out = devnull_stream();
  const bool flush_each = state.range(0) != 0;
  uint64_t frame = 0;
  for (auto _ : state) {
    ++frame;
    std::fprintf(out, "%s %5s %s: %s frame=%llu bytes=%llu ms=%g\n", "2026-12-15T10:51:50.123456Z",
                 "INFO", kTarget.data(), "decode: frame decoded",
                 static_cast<unsigned long long>(frame), static_cast<unsigned long long>(frame * 7),
                 1.25);
    if (flush_each) std::fflush(out);
  }
}
BENCHMARK(BM_Fprintf_DevNull)->ArgName("flush_each")->Arg(0)->Arg(1);

}  // namespace
