// Seeded runs of the whole datagram path: frames cut by the test peer with loss,
// duplication and reordering, through the receive task's input and over a real loopback
// QUIC connection, checked against a model of what must come out.

#include <future>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "env/log.hpp"
#include "media/datagram_task/receive_datagrams.hpp"
#include "peers/fec_shard_sender.hpp"
#include "peers/quic_peer.hpp"
#include "quic/endpoint.hpp"
#include "quic/udp_socket.hpp"
#include "support/test_pki.hpp"
#include "trust/pin.hpp"

namespace tavren::media {
namespace {

using protocol::EncodedPacket;
using protocol::MediaHostToClient;
using tavren::testing::CutShard;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t kEndOfRun = 0xE0D;  // the audio sequence number that ends a run
constexpr uint64_t kFrames = 48;
// Packets carry 50 to 1249 bytes of data, so at 100 bytes a shard and six data shards a block the
// larger frames span several blocks, each of which must be solved on its own.
constexpr tavren::testing::ShardPlan kPlan{
    .shard_payload = 100, .max_data_shards = 6, .parity_ratio = 0.34};

// What a run must show, derived from the delivered shards alone. A frame that got shards but never
// completed is lost, an id without any shard between ids that had some is missing, and a frame not
// released between two that were is gone. One frame can count twice, as lost and gone or as
// missing and gone.
struct Expected {
  std::vector<uint64_t> released_pts;
  uint64_t shards_rx = 0;
  uint64_t frames_done = 0;
  uint64_t frames_lost = 0;
  uint64_t frames_gone = 0;
  uint64_t frames_missing = 0;
  uint64_t shards_missing = 0;
  uint64_t shards_expected = 0;
};

struct Scenario {
  std::vector<Bytes> datagrams;  // as delivered, the end-of-run marker last
  Expected expected;
};

// Size and content come from the scenario's one generator, so an extra draw anywhere changes the
// frames after it and with them what a seed covers.
EncodedPacket packet_for(uint64_t frame_id, std::mt19937_64& random) {
  EncodedPacket packet;
  // seeded_scenario() divides pts differences by this step of 16 to get back to frame ids, so the
  // two must change together.
  packet.pts_ms = 5000 + frame_id * 16;
  packet.keyframe = frame_id == 1;
  packet.width = 1920;
  packet.height = 1080;
  Bytes data(50 + random() % 1200);
  for (auto& byte : data)
    byte = static_cast<uint8_t>(random());
  packet.data = std::move(data);
  return packet;
}

// What the receiver must make of one frame's delivered shards, all of which arrive before
// any shard of a later frame: it completes at the first shard that gives every block K
// distinct shards, and is otherwise given up once a frame three ahead arrives.
struct FrameOutcome {
  bool complete = false;
  uint64_t expected = 0;
  uint64_t missing = 0;
};

// Needs at least one arrival. Shards after the completing one are not looked at, so their slots
// stay empty here: for a single block of (2, 1) whose shards come in the order 2, 0, 1, the frame
// completes at the second arrival, and slot 1 counts as missing although it came later. That gives
// 3 expected and 1 missing.
FrameOutcome model_frame(const std::vector<CutShard>& arrivals) {
  const auto& first = arrivals.front().header;
  std::vector<std::set<size_t>> distinct(first.block_count);
  std::vector<size_t> slots(first.block_count, 0);   // K + M once the block has a shard
  std::vector<size_t> needed(first.block_count, 0);  // K
  FrameOutcome outcome;
  for (const auto& shard : arrivals) {
    const auto& h = shard.header;
    distinct[h.block_index].insert(h.shard_index);
    slots[h.block_index] = h.data_shards + h.parity_shards;
    needed[h.block_index] = h.data_shards;
    bool all = true;
    // A block without a shard still has needed[b] == 0, which zero distinct shards would satisfy;
    // the slots[b] > 0 test keeps it from passing as solved.
    for (size_t b = 0; b < distinct.size(); ++b)
      all = all && slots[b] > 0 && distinct[b].size() >= needed[b];
    if (all) {
      outcome.complete = true;
      break;
    }
  }
  std::vector<bool> present;
  for (size_t b = 0; b < distinct.size(); ++b) {
    // K + M of a block is known only from its shards, so a block that never got one counts as a
    // single missing slot.
    if (slots[b] == 0) present.push_back(false);
    for (size_t i = 0; i < slots[b]; ++i)
      present.push_back(distinct[b].contains(i));
  }
  if (outcome.complete) {
    // Each block of a complete frame has a shard present, so this stops before the list runs
    // empty.
    while (!present.back())
      present.pop_back();
  }
  outcome.expected = present.size();
  outcome.missing = static_cast<uint64_t>(std::ranges::count(present, false));
  return outcome;
}

// Builds the delivered datagrams and the matching expectations together. Each frame passes through
// its own channel, so reordering stays within a frame, as model_frame() requires, and each channel
// has its own seed: scenario seed 3 uses 3001 to 3048.
Scenario seeded_scenario(uint64_t seed) {
  std::mt19937_64 random(seed);
  Scenario scenario;
  std::vector<uint64_t> with_shards;
  Expected& e = scenario.expected;
  for (uint64_t id = 1; id <= kFrames; ++id) {
    const EncodedPacket packet = packet_for(id, random);
    auto cut = tavren::testing::cut_frame(id, tavren::testing::encode_frame(packet), kPlan);
    // Whole frames vanish now and then; the last three always arrive whole.
    const bool tail = id > kFrames - 3;
    // A loss of 1.0 falls on ids 13, 26 and 39.
    tavren::testing::ChannelFaults faults{.loss = id % 13 == 0 ? 1.0 : 0.12,
                                          .duplicate = 0.05,
                                          .reorder_window = 1000,
                                          .seed = seed * 1000 + id};
    // Frames 46 to 48 keep the end of the run definite: 48 is three ahead of 45, so an incomplete
    // frame up to 45 has been given up by the time the marker arrives.
    if (tail) faults = {};
    auto delivered = tavren::testing::LossyChannel(faults).pass(std::move(cut));
    // The receiver never hears of such a frame, so it cannot count as lost; it shows up only in
    // frames_missing and frames_gone. model_frame() could not take the empty list either.
    if (delivered.empty()) continue;
    with_shards.push_back(id);
    const FrameOutcome outcome = model_frame(delivered);
    e.shards_expected += outcome.expected;
    e.shards_missing += outcome.missing;
    if (outcome.complete) {
      e.frames_done += 1;
      e.released_pts.push_back(packet.pts_ms);
    } else {
      e.frames_lost += 1;
    }
    // Duplicates and shards that come after completion are included, unlike in the model's slot
    // counts.
    e.shards_rx += delivered.size();
    for (auto& shard : delivered)
      scenario.datagrams.push_back(std::move(shard.datagram));
  }
  // If only 13, 26 and 39 got no shard, this is 48 - 1 + 1 - 45 = 3.
  e.frames_missing = with_shards.back() - with_shards.front() + 1 - with_shards.size();
  // With frames 1 and 48 at the ends, (5768 - 5016) / 16 + 1 = 48 ids; if 40 of them were
  // released, 8 are gone.
  const uint64_t span = (e.released_pts.back() - e.released_pts.front()) / 16 + 1;
  e.frames_gone = span - e.released_pts.size();
  protocol::AudioPacket end;
  end.seq = kEndOfRun;
  scenario.datagrams.push_back(tavren::testing::audio_datagram({end, std::nullopt}));
  return scenario;
}

// Collects what a receiver hands out. The callbacks from shared() capture `this`, so a PathRun
// must outlive its receiver and must not be moved meanwhile.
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
          // Returning false tells the receiver that the channel is closed; only the marker does
          // so, which is how a run ends.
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
  // No frame's shards arrive behind those of a later frame, so none can reach a frame already
  // given up.
  EXPECT_EQ(run.counters->shard_late.load(), 0u);
  EXPECT_EQ(run.published.frames_abandoned, e.frames_lost);
  EXPECT_EQ(run.published.frames_counted, e.frames_done + e.frames_lost);
  // The mark holds one past the highest frame id seen.
  EXPECT_EQ(run.frame_mark->value(), kFrames + 1);
}

class SeededPath : public ::testing::TestWithParam<uint64_t> {};

TEST_P(SeededPath, FramesAreRebuiltOrGivenUpWithExactCounters) {
  const Scenario scenario = seeded_scenario(GetParam());
  // The seeds are chosen so that each run loses and gives up frames.
  ASSERT_GT(scenario.expected.frames_lost, 0u);
  ASSERT_GT(scenario.expected.frames_gone, 0u);
  PathRun run;
  DatagramReceiver receiver(run.shared());
  bool open = true;
  for (const auto& datagram : scenario.datagrams)
    open = receiver.handle(datagram);
  EXPECT_FALSE(open);  // the end-of-run marker closed the channel
  expect_matches(run, scenario.expected);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SeededPath, ::testing::Values(3, 17, 2024));

// A pinned client toward a loopback test peer that sends the scenario's datagrams, paced.
TEST(DatagramPathOverQuic, SeededRunMatchesTheModel) {
  // Seed 17 is also run without a network above, so a mismatch found only here points at the QUIC
  // side.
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
  // Filled by the peer's callback and read by the test body, hence atomic. It and the scenario are
  // captured by reference, so both are declared before the peer.
  std::atomic<uint64_t> peer_dropped{0};
  options.on_connected =
      [&](std::shared_ptr<quic::Connection> connection) -> asio::awaitable<void> {
    asio::steady_timer pace(co_await asio::this_coro::executor);
    for (size_t i = 0; i < scenario.datagrams.size(); ++i) {
      (void)connection->send_datagram(scenario.datagrams[i]);
      // Pauses 2 ms after every 16 datagrams, first after i = 15, to let the send queue drain.
      // Send results are ignored in the loop because the drop count is read once at its end.
      if (i % 16 == 15) {
        pace.expires_after(std::chrono::milliseconds(2));
        co_await pace.async_wait(asio::use_awaitable);
      }
    }
    peer_dropped = connection->dropped_outgoing_datagrams();
  };
  tavren::testing::QuicPeer peer(std::move(options));

  auto config = std::make_shared<quic::ClientConfig>();
  config->alpn = "vesk-media/1";
  const std::string pin = trust::certificate_sha256_hex(pki["localhost"].der);
  // Only the leaf's pin decides here; the chain and the host name are ignored.
  config->verifier = [pin](trust::ByteView ee, std::span<const trust::Der>, std::string_view) {
    return trust::check_pinned_certificate(ee, pin);
  };
  quic::TransportSettings transport;
  transport.datagram_receive_buffer = 1 << 20;
  transport.idle_timeout = std::chrono::milliseconds(5000);
  config->transport = std::make_shared<const quic::TransportSettings>(transport);

  asio::io_context io;
  auto socket = quic::create_udp_socket(*protocol::parse_socket_address("0.0.0.0:0"),
                                        quic::UdpSocketEnvironment{.link_report = [] {}});
  ASSERT_TRUE(socket.ok());
  auto endpoint = quic::Endpoint::open(io.get_executor(), std::move(*socket), config);
  PathRun run;
  log::Capture capture;
  // The coroutine finishes once the marker makes the send callback return false, or at once with
  // the error if the connection fails.
  auto done = asio::co_spawn(
      endpoint->strand(),
      [&]() -> asio::awaitable<Status> {
        auto connection = co_await endpoint->connect(peer.address(), "localhost");
        if (!connection.ok()) co_return connection.error();
        auto shared = run.shared();
        co_await receive_datagrams(*connection, std::move(shared));
        co_return Status{};
      },
      asio::use_future);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The io_context runs on this thread in slices of 10 ms, so the deadline is checked even when
  // the transfer stalls.
  while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline) {
    io.run_for(std::chrono::milliseconds(10));
  }
  // Must come before done.get(), which would block for good on a future nobody is driving any
  // more.
  ASSERT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "timed out";
  const Status status = done.get();
  ASSERT_TRUE(status.ok()) << status.error().full();
  // Checked before the counters, since datagrams that never left the peer would make those differ
  // for a reason unrelated to the receiver.
  ASSERT_EQ(peer_dropped.load(), 0u) << "the peer's send queue overflowed; pace it further";
  expect_matches(run, scenario.expected);
  EXPECT_TRUE(capture.with_message("datagram stream ended").empty());
}

}  // namespace
}  // namespace tavren::media
