/*
 * Runs real traffic between a client connection and a loopback peer, then compares the
 * connection's counters with what must have happened. The bulk echo runs with segmentation offload
 * on and off, and the datagram test sends a single frame. Each test waits for its exchange to end
 * before it takes the stats on the connection's strand.
 */
#include <gtest/gtest.h>
#include <ostream>

#include "quic/tests/loopback_fixture.hpp"

namespace tavren::quic::testing {
namespace {

using Bytes = std::vector<uint8_t>;

struct OffloadCase {
  const char* name;
  bool segmentation_offload;
};

// Test names carry the case; the parameter printout need not repeat it in bytes.
void PrintTo(const OffloadCase& value, std::ostream* out) {
  *out << value.name;
}

class SegmentedSends : public ::testing::TestWithParam<OffloadCase> {};

// A megabyte echoed back: the counters see it travel, and with the send offload on, one
// send carries several packets.
TEST_P(SegmentedSends, CountersFollowABulkEcho) {
  auto config = std::make_shared<ClientConfig>(*pinned_config("localhost"));
  // The transport settings are shared as const, so the switch is changed on a copy, which has to
  // be in place before the session is built from the config.
  TransportSettings transport = *config->transport;
  transport.segmentation_offload = GetParam().segmentation_offload;
  config->transport = std::make_shared<const TransportSettings>(transport);
  PeerSession session(peer_options("localhost"), config);
  ASSERT_TRUE(session.connection);
  const Bytes message(1 << 20, 9);
  auto echoed =
      session.run<Result<Bytes>>([&] { return echo_binary_frame(*session.connection, message); });
  // The run itself can come back empty, so this is checked before the echo's own result is opened.
  ASSERT_TRUE(echoed);
  ASSERT_TRUE(echoed->ok()) << echoed->error().full();
  ASSERT_EQ(echoed->value().size(), message.size());

  const ConnectionStats stats = session.on_strand([&] { return session.connection->stats(); });
  // 1,048,576 / 1500 gives 699. Headers take part of each packet, so more than that many are
  // needed each way if none exceeds 1500 bytes.
  const size_t packets_for_a_megabyte = message.size() / 1500;
  EXPECT_GT(stats.packets_sent, packets_for_a_megabyte);
  EXPECT_EQ(stats.udp_tx_datagrams, stats.packets_sent);
  EXPECT_GT(stats.udp_rx_datagrams, packets_for_a_megabyte);
  EXPECT_GE(stats.udp_rx_ios, 1u);
  // One receive call may bring in several datagrams, so the calls can be fewer but not more.
  EXPECT_LE(stats.udp_rx_ios, stats.udp_rx_datagrams);
  EXPECT_GT(stats.rtt.count(), 0);
  const auto& offloads = session.endpoint->socket().offloads();
  // Asking for the offload is not enough: the socket must also report more than one segment per
  // send. Otherwise each datagram needs a send of its own, and the counts are equal.
  const bool kernel_segments = offloads && offloads->gso_segments > 1;
  if (GetParam().segmentation_offload && kernel_segments) {
    EXPECT_LT(stats.udp_tx_sends, stats.udp_tx_datagrams);
  } else {
    EXPECT_EQ(stats.udp_tx_sends, stats.udp_tx_datagrams);
  }
}

INSTANTIATE_TEST_SUITE_P(Offload, SegmentedSends,
                         ::testing::Values(OffloadCase{"On", true}, OffloadCase{"Off", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConnectionStats, DatagramFramesAreCountedBothWays) {
  PeerSession session(peer_options("localhost"));
  ASSERT_TRUE(session.connection);
  const Bytes sent(100, 1);
  auto echoed = session.run<Result<Bytes>>([&]() -> asio::awaitable<Result<Bytes>> {
    // An error here ends the coroutine before the read, so the result then holds the send's
    // failure.
    TAVREN_CO_RETURN_IF_ERROR(session.connection->send_datagram(sent));
    co_return co_await session.connection->read_datagram();
  });
  ASSERT_TRUE(echoed);
  // A datagram may be lost; the counters only need to agree with what happened.
  const ConnectionStats stats = session.on_strand([&] { return session.connection->stats(); });
  EXPECT_EQ(stats.datagram_frames_tx, 1u);
  // A failed read means that no echo arrived, so the expected count follows the result and loss
  // does not fail the test.
  EXPECT_EQ(stats.datagram_frames_rx, echoed->ok() ? 1u : 0u);
}

}  // namespace
}  // namespace tavren::quic::testing
