// The stream receive rate on loopback, for scripts/windows_bench.sh to set Wine beside this
// machine: disabled, since a rate is the machine's, not a verdict on the code.
#include <chrono>
#include <cstdio>

#include <gtest/gtest.h>

#include "quic/tests/loopback_fixture.hpp"

namespace tavren::quic::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Both totals below are whole multiples of this: 16 chunks of warm-up and 256 measured.
constexpr size_t kChunk = 256 * 1024;
constexpr size_t kWarmUp = 4 << 20;
constexpr size_t kMeasured = 64 << 20;

// The count must be a multiple of kChunk. Otherwise the last subtraction would wrap the unsigned
// remainder round to a huge value and the loop would go on reading.
asio::awaitable<Status> read_bytes(Stream& stream, size_t count) {
  for (size_t left = count; left > 0; left -= kChunk) {
    TAVREN_CO_RETURN_IF_ERROR(co_await stream.read_exact(kChunk));
  }
  co_return Status{};
}

TEST(StreamThroughput, DISABLED_ReportsTheBulkReceiveRate) {
  QuicPeerOptions options = peer_options("localhost");
  options.on_stream = [](Stream stream) -> asio::awaitable<void> {
    if (!(co_await stream.read_exact(1)).ok()) co_return;
    const Bytes chunk(kChunk, 0x5a);
    // Sends 272 chunks, just what the two reads on the client ask for together.
    for (size_t sent = 0; sent < kWarmUp + kMeasured; sent += chunk.size()) {
      if (!(co_await stream.write_all(chunk)).ok()) co_return;
    }
    (void)stream.finish();
  };
  PeerSession session(std::move(options));
  ASSERT_TRUE(session.connection);
  auto seconds = session.run<Result<double>>(
      [&]() -> asio::awaitable<Result<double>> {
        TAVREN_CO_ASSIGN_OR_RETURN(auto stream, session.connection->open_bidi_stream());
        const Bytes hello{1};
        TAVREN_CO_RETURN_IF_ERROR(co_await stream.write_all(hello));
        // Kept outside the clock, so that the start of the connection, while its windows still
        // grow, does not lower the rate.
        TAVREN_CO_RETURN_IF_ERROR(co_await read_bytes(stream, kWarmUp));
        const auto start = std::chrono::steady_clock::now();
        TAVREN_CO_RETURN_IF_ERROR(co_await read_bytes(stream, kMeasured));
        co_return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      },
      std::chrono::seconds(120));
  ASSERT_TRUE(seconds);
  ASSERT_TRUE(seconds->ok()) << seconds->error().full();
  // Megabytes here are decimal: 64 << 20 bytes is 67.1 MB, so half a second prints 134.2 MB/s. The
  // two stars unwrap what run returned and then the Result.
  std::printf("stream receive: %.1f MB/s\n", kMeasured / 1e6 / **seconds);
}

}  // namespace
}  // namespace tavren::quic::testing
