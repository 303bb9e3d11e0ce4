// Adding N roots from one file to the trust list (--trust-file with a large bundle) beside
// writing the same N PEM blocks to a file with one write: the add reads, checks and rewrites
// the list once for the whole file, so both grow linearly in N.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "client_settings/trust_list.hpp"
#include "desktop/trust/trust_roots_add.hpp"

namespace {

namespace fs = std::filesystem;
using tavren::desktop::trust::FetchedCertificate;
using tavren::desktop::trust::FetchedRoots;

constexpr size_t kCertificateBytes = 900;  // about a P-256 root's DER

// N distinct stand-in certificates (the list never parses them).
FetchedRoots roots_of(size_t n) {
  std::mt19937 random(7);
  FetchedRoots roots{"/home/admin/bundle.pem", {}};
  for (size_t i = 0; i < n; ++i) {
    std::vector<uint8_t> der(kCertificateBytes);
    for (auto& byte : der)
      byte = static_cast<uint8_t>(random());
    roots.certificates.push_back(
        {"CN=Root " + std::to_string(i), "", "2099-12-31T23:59:59Z", std::move(der)});
  }
  return roots;
}

// A folder of its own as the roaming folder, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder()
      : path_(fs::temp_directory_path() / ("trust-bench-" + std::to_string(::getpid()))) {
    fs::create_directories(path_);
    ::setenv("APPDATA", path_.c_str(), 1);
  }
  ~ScratchFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void BM_TrustFileAdd(benchmark::State& state) {
  const ScratchFolder folder;
  const FetchedRoots roots = roots_of(static_cast<size_t>(state.range(0)));
  const fs::path list = folder.path() / "tavren" / "trusted-roots.pem";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(list);
    state.ResumeTiming();
    auto added = tavren::desktop::trust::add_fetched_roots(roots);
    if (!added.ok()) state.SkipWithError(added.error().full().c_str());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TrustFileAdd)
    ->RangeMultiplier(2)
    ->Range(250, 4000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_OneWriteOfTheBlocks(benchmark::State& state) {
  const ScratchFolder folder;
  const FetchedRoots roots = roots_of(static_cast<size_t>(state.range(0)));
  std::string text;
  for (const FetchedCertificate& certificate : roots.certificates)
    text += tavren::client_settings::make_trust_entry(certificate.der, roots.source, "", "").pem;
  const fs::path file = folder.path() / "blocks.pem";
  for (auto _ : state) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool written =
        fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) ::close(fd);
    if (!written) state.SkipWithError("could not write the blocks");
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_OneWriteOfTheBlocks)
    ->RangeMultiplier(2)
    ->Range(250, 4000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
