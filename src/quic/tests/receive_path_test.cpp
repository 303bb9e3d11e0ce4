#include <cstring>
#include <ostream>

#include <gtest/gtest.h>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "quic/tests/loopback_fixture.hpp"
#include "support/allocation_watch.hpp"

namespace tavren::quic::testing {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kRead = 64 * 1024;
constexpr size_t kWarmUp = 2 << 20;
constexpr size_t kMeasured = 8 << 20;

uint8_t pattern_at(size_t offset) {
  return static_cast<uint8_t>(offset % 251);
}

struct CoalescingCase {
  const char* name;
  bool receive_coalescing;
};

void PrintTo(const CoalescingCase& value, std::ostream* out) {
  *out << value.name;
}

struct Measured {
  size_t allocations = 0;
  uint64_t datagrams = 0;
  uint64_t receive_calls = 0;
  bool intact = true;
};

// Reads `count` bytes in reads of kRead and checks them against the peer's pattern.
asio::awaitable<Result<bool>> read_pattern(Stream& stream, size_t& offset, size_t count) {
  bool intact = true;
  for (const size_t end = offset + count; offset < end;) {
    TAVREN_CO_ASSIGN_OR_RETURN(const Bytes chunk, co_await stream.read_exact(kRead));
    for (size_t i = 0; i < chunk.size(); ++i)
      intact = intact && chunk[i] == pattern_at(offset + i);
    offset += chunk.size();
  }
  co_return intact;
}

class ReceivePath : public ::testing::TestWithParam<CoalescingCase> {};

// A bulk stream from the peer, read in large pieces: it arrives whole, many datagrams come
// in one system call, and once warm the client's thread allocates for its reads and its
// wake-ups, not for each packet (a copy or a wake-up per packet costs three or more).
TEST_P(ReceivePath, ABulkStreamArrivesWholeInBatchesWithoutAllocationsPerPacket) {
  if (!tavren::testing::AllocationWatch::available()) GTEST_SKIP() << "needs the ASan build";
  QuicPeerOptions options = peer_options("localhost");
  options.on_stream = [](Stream stream) -> asio::awaitable<void> {
    if (!(co_await stream.read_exact(1)).ok()) co_return;
    Bytes chunk(256 * 1024);
    for (size_t offset = 0; offset < kWarmUp + kMeasured; offset += chunk.size()) {
      for (size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = pattern_at(offset + i);
      if (!(co_await stream.write_all(chunk)).ok()) co_return;
    }
    (void)stream.finish();
  };
  auto peer = std::make_unique<QuicPeer>(std::move(options));
  asio::io_context io;
  auto socket = create_udp_socket(
      v4_any(), {.link_report = [] {}, .receive_coalescing = GetParam().receive_coalescing});
  ASSERT_TRUE(socket.ok());
  auto endpoint = Endpoint::open(io.get_executor(), std::move(*socket), pinned_config("localhost"));

  auto measured = run_bounded<Result<Measured>>(
      io, endpoint->strand(),
      [&]() -> asio::awaitable<Result<Measured>> {
        TAVREN_CO_ASSIGN_OR_RETURN(auto connection,
                                   co_await endpoint->connect(peer->address(), "localhost"));
        TAVREN_CO_ASSIGN_OR_RETURN(auto stream, connection->open_bidi_stream());
        const Bytes hello{1};
        TAVREN_CO_RETURN_IF_ERROR(co_await stream.write_all(hello));
        size_t offset = 0;
        TAVREN_CO_ASSIGN_OR_RETURN(bool intact, co_await read_pattern(stream, offset, kWarmUp));
        const ConnectionStats before = connection->stats();
        Measured result;
        {
          const tavren::testing::ThreadAllocationCount allocations;
          TAVREN_CO_ASSIGN_OR_RETURN(const bool rest,
                                     co_await read_pattern(stream, offset, kMeasured));
          result.allocations = allocations.count();
          intact = intact && rest;
        }
        const ConnectionStats after = connection->stats();
        result.datagrams = after.udp_rx_datagrams - before.udp_rx_datagrams;
        result.receive_calls = after.udp_rx_ios - before.udp_rx_ios;
        result.intact = intact;
        co_return result;
      },
      std::chrono::seconds(60));
  ASSERT_TRUE(measured);
  ASSERT_TRUE(measured->ok()) << measured->error().full();
  const Measured& m = measured->value();
  EXPECT_TRUE(m.intact);
  ASSERT_GT(m.datagrams, kMeasured / 1500);
  // What is left is the runtime's handlers for the flushes and wake-ups; a path that copies
  // or wakes per packet shows three or more per datagram.
  EXPECT_LT(m.allocations, 2 * m.datagrams)
      << m.datagrams << " datagrams in " << m.receive_calls << " calls";
  EXPECT_LT(m.receive_calls, m.datagrams);
}

INSTANTIATE_TEST_SUITE_P(Coalescing, ReceivePath,
                         ::testing::Values(CoalescingCase{"On", true},
                                           CoalescingCase{"Off", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Datagrams numbered in order and filled from their number, as fast as the connection takes
// them: a frame's worth, then the peer's own work.
asio::awaitable<void> flood_numbered(std::shared_ptr<Connection> connection) {
  Bytes datagram(1100);
  const auto executor = co_await asio::this_coro::executor;
  for (uint64_t number = 0;;) {
    for (int i = 0; i < 16; ++i, ++number) {
      std::memcpy(datagram.data(), &number, sizeof number);
      std::fill(datagram.begin() + sizeof number, datagram.end(), static_cast<uint8_t>(number));
      if (!connection->send_datagram(datagram).ok()) co_return;
    }
    co_await asio::post(executor, asio::use_awaitable);
  }
}

// Received datagrams may be lost but never reordered or mixed up, and a reader that hands
// the same buffer back each time is not given a copy of each.
TEST(ReceivePathDatagrams, ArriveInOrderWithoutAllocationsPerDatagram) {
  if (!tavren::testing::AllocationWatch::available()) GTEST_SKIP() << "needs the ASan build";
  constexpr uint64_t kWarmUpCount = 2000;
  constexpr uint64_t kMeasuredCount = 20000;
  QuicPeerOptions options = peer_options("localhost");
  options.echo_datagrams = false;
  options.on_connected = flood_numbered;
  auto peer = std::make_unique<QuicPeer>(std::move(options));
  asio::io_context io;
  auto endpoint = loopback_endpoint(io, peer->address(), pinned_config("localhost"));

  struct Read {
    size_t allocations = 0;
    uint64_t arrived = 0;
    uint64_t receive_calls = 0;
    bool ordered = true;
    bool intact = true;
  };
  auto read = run_bounded<Result<Read>>(
      io, endpoint->strand(),
      [&]() -> asio::awaitable<Result<Read>> {
        TAVREN_CO_ASSIGN_OR_RETURN(auto connection,
                                   co_await endpoint->connect(peer->address(), "localhost"));
        Read result;
        Bytes datagram;
        std::optional<uint64_t> last;
        auto take = [&](uint64_t count) -> asio::awaitable<Status> {
          for (uint64_t i = 0; i < count; ++i) {
            TAVREN_CO_RETURN_IF_ERROR(co_await connection->read_datagram(datagram));
            uint64_t number = 0;
            std::memcpy(&number, datagram.data(), sizeof number);
            result.ordered = result.ordered && (!last || number > *last);
            result.intact = result.intact && datagram.size() == 1100 &&
                            std::all_of(datagram.begin() + sizeof number, datagram.end(),
                                        [&](uint8_t b) { return b == uint8_t(number); });
            last = number;
          }
          co_return Status{};
        };
        TAVREN_CO_RETURN_IF_ERROR(co_await take(kWarmUpCount));
        const ConnectionStats before = connection->stats();
        {
          const tavren::testing::ThreadAllocationCount allocations;
          TAVREN_CO_RETURN_IF_ERROR(co_await take(kMeasuredCount));
          result.allocations = allocations.count();
        }
        const ConnectionStats after = connection->stats();
        result.arrived = after.udp_rx_datagrams - before.udp_rx_datagrams;
        result.receive_calls = after.udp_rx_ios - before.udp_rx_ios;
        co_return result;
      },
      std::chrono::seconds(60));
  ASSERT_TRUE(read);
  ASSERT_TRUE(read->ok()) << read->error().full();
  EXPECT_TRUE(read->value().ordered);
  EXPECT_TRUE(read->value().intact);
  // The queue's own allocations are counted exactly in its unit test. Here the runtime's
  // wake-ups and timers, and the transport's bookkeeping when a loaded machine loses
  // packets, come on top, so only a path that copies and wakes per datagram (three or
  // more each) stands out whatever the load.
  EXPECT_LT(read->value().allocations, 2 * kMeasuredCount)
      << read->value().allocations << " allocations, " << read->value().arrived
      << " datagrams arrived in " << read->value().receive_calls << " calls";
}

}  // namespace
}  // namespace tavren::quic::testing
