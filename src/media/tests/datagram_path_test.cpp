// Seeded runs of the whole datagram path: frames cut by the test peer with loss,
// duplication and reordering, through the receive task's input and over a real loopback
// QUIC connection, checked against a model of what must come out.

#include <future>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "env/log.hpp"
#include "media/receive_datagrams.hpp"
#include "peers/datagram_host_script.hpp"
#include "peers/fec_shard_sender.hpp"
#include "peers/quic_peer.hpp"
#include "quic/endpoint.hpp"
#include "quic/udp_socket.hpp"
#include "support/deadline.hpp"
#include "support/test_pki.hpp"
#include "trust/pin.hpp"

namespace tavren::media {
namespace {

using protocol::MediaHostToClient;

constexpr uint64_t kEndOfRun = 0xE0D;  // the audio sequence number that ends a run
// The frame mark check in expect_matches is derived from this count, so both follow when it
// changes.
constexpr uint64_t kFrames = 48;
using Expected = tavren::testing::DatagramOutcome;
using Scenario = tavren::testing::DatagramScenario;

// The test peer's seeded run with an audio datagram after it that ends the run.
Scenario seeded_scenario(uint64_t seed) {
  Scenario scenario = tavren::testing::seeded_datagram_scenario({.seed = seed, .frames = kFrames});
  protocol::AudioPacket end;
  end.seq = kEndOfRun;
  // The marker must come last: the sink in PathRun answers false to it, which ends the run.
  scenario.datagrams.push_back(tavren::testing::audio_datagram({end, std::nullopt}));
  return scenario;
}

// Collects what one run releases and counts, so that the direct run and the QUIC run are checked
// by the same code. The callbacks made by shared() hold `this`, so a PathRun must stay where it is
// and outlive whatever receives them.
struct PathRun {
  std::vector<uint64_t> released_pts;
  std::shared_ptr<DatagramCounters> counters = std::make_shared<DatagramCounters>();
  std::shared_ptr<DatagramFrameMark> frame_mark = std::make_shared<DatagramFrameMark>();
  FecStats published;

  DatagramShared shared() {
    return DatagramShared{
        [this](MediaHostToClient message) {
          if (auto* packet = std::get_if<MediaHostToClient::Packet>(&message.message)) {
            released_pts.push_back(packet->packet.pts_ms);
            return true;
          }
          return std::get<MediaHostToClient::Audio>(message.message).packet.seq != kEndOfRun;
        },
        [this](const FecStats& stats, uint32_t) { published = stats; }, counters,
        std::make_shared<StreamPtsMark>(), frame_mark};
  }
};

void expect_matches(const PathRun& run, const Expected& e) {
  EXPECT_EQ(run.released_pts, e.released_pts);
  EXPECT_EQ(run.counters->shards_rx.load(), e.shards_rx);
  EXPECT_EQ(run.counters->frames_done.load(), e.frames_done);
  EXPECT_EQ(run.counters->frames_lost.load(), e.frames_lost);
  EXPECT_EQ(run.counters->frames_gone.load(), e.frames_gone);
  EXPECT_EQ(run.counters->frames_missing.load(), e.frames_missing);
  EXPECT_EQ(run.counters->shards_missing.load(), e.shards_missing);
  EXPECT_EQ(run.counters->shards_expected.load(), e.shards_expected);
  EXPECT_EQ(run.counters->shard_late.load(), 0u);
  EXPECT_EQ(run.published.frames_abandoned, e.frames_lost);
  // Counted frames are the finished and the lost ones; frames_gone is compared separately and is
  // not part of this sum.
  EXPECT_EQ(run.published.frames_counted, e.frames_done + e.frames_lost);
  EXPECT_EQ(run.published.longest_run, e.longest_run);
  // The mark ends one past the frame count: 48 frames give 49.
  EXPECT_EQ(run.frame_mark->value(), kFrames + 1);
}

class SeededPath : public ::testing::TestWithParam<uint64_t> {};

// Feeds the datagrams straight into the receiver, with no network or coroutine, so a failure here
// lies in the rebuilding or the counting and not in the transport.
TEST_P(SeededPath, FramesAreRebuiltOrGivenUpWithExactCounters) {
  const Scenario scenario = seeded_scenario(GetParam());
  // The seeds are chosen so that each run loses and gives up frames.
  ASSERT_GT(scenario.expected.frames_lost, 0u);
  ASSERT_GT(scenario.expected.frames_gone, 0u);
  PathRun run;
  DatagramReceiver receiver(run.shared());
  bool open = true;
  // Keeps only the latest answer, which after the loop is the one for the end marker.
  for (const auto& datagram : scenario.datagrams)
    open = receiver.handle(datagram);
  EXPECT_FALSE(open);  // the end-of-run marker closed the channel
  expect_matches(run, scenario.expected);
}

// Seed 17 also runs over QUIC below, so the two results can be compared.
INSTANTIATE_TEST_SUITE_P(Seeds, SeededPath, ::testing::Values(3, 17, 2024));

// A pinned client toward a loopback test peer that sends the scenario's datagrams, paced.
TEST(DatagramPathOverQuic, SeededRunMatchesTheModel) {
  const Scenario scenario = seeded_scenario(17);
  tavren::testing::TestPki pki;
  tavren::testing::CertRequest root;
  root.name = "root";
  root.ca = true;
  pki.define(root);
  tavren::testing::CertRequest leaf;
  leaf.name = "localhost";
  leaf.issuer = "root";
  leaf.dns_names = {"localhost"};
  leaf.ip_addresses = {"127.0.0.1"};
  pki.define(leaf);

  tavren::testing::QuicPeerOptions options;
  options.certificate_pem = pki["localhost"].pem;
  options.key_path = pki["localhost"].key_path;
  options.echo_datagrams = false;
  std::atomic<uint64_t> peer_dropped{0};
  // Captures by reference: the scenario and the drop count are declared before the peer and so
  // outlive it.
  options.on_connected =
      [&](std::shared_ptr<quic::Connection> connection) -> asio::awaitable<void> {
    peer_dropped = co_await tavren::testing::send_datagrams_paced(*connection, scenario.datagrams);
  };
  tavren::testing::QuicPeer peer(std::move(options));

  auto config = std::make_shared<quic::ClientConfig>();
  config->alpn = "vesk-media/1";
  const std::string pin = trust::certificate_sha256_hex(pki["localhost"].der);
  // Only the leaf's own hash decides; the rest of the chain and the server name are ignored.
  config->verifier = [pin](trust::ByteView ee, std::span<const trust::Der>, std::string_view) {
    return trust::check_pinned_certificate(ee, pin);
  };
  quic::TransportSettings transport;
  // Room for 1,048,576, since a datagram lost beyond the scripted losses would upset the exact
  // counters.
  transport.datagram_receive_buffer = 1 << 20;
  // Shorter than the 20-second deadline below, so a silent connection ends with its own error
  // before the test times out.
  transport.idle_timeout = std::chrono::milliseconds(5000);
  config->transport = std::make_shared<const quic::TransportSettings>(transport);

  asio::io_context io;
  // Port 0 lets the system pick a free port.
  auto socket = quic::create_udp_socket(*protocol::parse_socket_address("0.0.0.0:0"),
                                        quic::UdpSocketEnvironment{.link_report = [] {}});
  ASSERT_TRUE(socket.ok());
  auto endpoint = quic::Endpoint::open(io.get_executor(), std::move(*socket), config);
  PathRun run;
  log::Capture capture;
  auto done = asio::co_spawn(
      endpoint->strand(),
      [&]() -> asio::awaitable<Status> {
        auto connection = co_await endpoint->connect(peer.address(), "localhost");
        // Passed on as a Status, so the test can print why the connection failed.
        if (!connection.ok()) co_return connection.error();
        auto shared = run.shared();
        co_await receive_datagrams(*connection, std::move(shared));
        co_return Status{};
      },
      asio::use_future);
  const tavren::testing::Deadline deadline(std::chrono::seconds(20));
  // This thread is the one that runs `io`, so blocking on the future would stall the client. It
  // runs in 10 ms slices and looks at the future and the deadline between them.
  while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
         !deadline.passed()) {
    io.run_for(std::chrono::milliseconds(10));
  }
  // Must pass before get(), which would otherwise block on a run that never finished.
  ASSERT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "timed out";
  const Status status = done.get();
  ASSERT_TRUE(status.ok()) << status.error().full();
  // Checked before the model, because datagrams the peer dropped would look like wrong counters.
  ASSERT_EQ(peer_dropped.load(), 0u) << "the peer's send queue overflowed; pace it further";
  expect_matches(run, scenario.expected);
  // The run has to end through the marker, without this message being logged.
  EXPECT_TRUE(capture.with_message("datagram stream ended").empty());
}

}  // namespace
}  // namespace tavren::media
