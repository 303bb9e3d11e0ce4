/*
 * Checks how written packets are joined into segmented sends, using a scripted packet source
 * instead of a connection. The batcher's flush() asks the fake path for packets, hands finished
 * batches to its send() and reports to its paced(); the fake records these calls together with a
 * clock it controls. The tests then compare the recorded shapes, bytes and times. A last test
 * covers the separate calculation of how many segments one send may hold.
 */
#include "quic/send_batcher.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavren::quic {
namespace {

struct FakePacket {
  size_t size = 0;
  uint8_t ecn = 0;
  bool fails = false;  // the connection fails instead of writing it
};

struct SentBatch {
  std::vector<uint8_t> contents;
  uint8_t ecn = 0;
  size_t segment_size = 0;
  size_t count = 0;
};

// Writes the scripted packets, each filled with its own number, like ngtcp2 refusing a
// packet that does not fit the room it is given.
class FakePath final : public PacketPath {
 public:
  explicit FakePath(std::vector<FakePacket> script) : script_(std::move(script)) {}

  // Three answers are possible: a packet, an empty packet for nothing to write or too little room,
  // and nullopt for a failed connection. A refused packet stays next in the script, so it is
  // offered again when there is more room.
  std::optional<WrittenPacket> write_packet(std::span<uint8_t> room, uint64_t now) override {
    writes_at.push_back(now);
    if (next_ == script_.size()) return WrittenPacket{};
    const FakePacket& packet = script_[next_];
    if (packet.fails) return std::nullopt;
    if (room.size() < packet.size) return WrittenPacket{};
    // Advanced before the fill, so packets are numbered from 1 and a zero byte in a send would
    // stand out.
    ++next_;
    std::fill_n(room.begin(), packet.size, static_cast<uint8_t>(next_));
    return WrittenPacket{packet.size, packet.ecn};
  }
  void send(const OutgoingSend& send) override {
    // Copies the contents, since the span only views memory that the batcher may reuse for its
    // next packets.
    sends.push_back(
        {{send.contents.begin(), send.contents.end()}, send.ecn, send.segment_size, send.count});
  }
  void paced(uint64_t now) override { paced_at.push_back(now); }
  // The clock moves by 10 at each reading, so equal times in the records show that one reading was
  // shared.
  uint64_t now() override { return clock += 10; }

  std::vector<SentBatch> sends;
  std::vector<uint64_t> paced_at;
  std::vector<uint64_t> writes_at;
  uint64_t clock = 0;

 private:
  std::vector<FakePacket> script_;
  size_t next_ = 0;
};

// The default quantum of 100 is larger than any script here, so it ends no send unless a test
// passes a smaller one.
BatchLimits limits(size_t per_send, size_t quantum = 100) {
  return BatchLimits{
      .path_max = 1200, .max_packet = 1452, .quantum = quantum, .per_send = per_send};
}

std::vector<FakePacket> packets(std::initializer_list<size_t> sizes, uint8_t ecn = 0) {
  std::vector<FakePacket> out;
  for (const size_t size : sizes)
    out.push_back({size, ecn});
  return out;
}

// The shape of each send: packets and segment size.
std::vector<std::pair<size_t, size_t>> shapes(const FakePath& path) {
  std::vector<std::pair<size_t, size_t>> out;
  for (const auto& sent : path.sends)
    out.emplace_back(sent.count, sent.segment_size);
  return out;
}

using Shapes = std::vector<std::pair<size_t, size_t>>;

struct BatchCase {
  const char* name;
  std::vector<FakePacket> script;
  size_t per_send;
  Shapes expected;
};

// A segmented send is cut at one fixed size, so only its last packet may be shorter. Thus 1200,
// 1200, 800 travel together and the next 1200 starts afresh. A packet sent alone has segment size
// 0.
TEST(SendBatcher, JoinsOnlyWhatOneSendCanCarry) {
  const BatchCase cases[] = {
      {"equal packets up to the segment count", packets({1200, 1200, 1200, 1200, 1200}), 4,
       Shapes{{4, 1200}, {1, 0}}},
      {"a shorter packet ends the send", packets({1200, 1200, 800, 1200}), 4,
       Shapes{{3, 1200}, {1, 0}}},
      {"a small first packet goes alone", packets({50, 1200, 1200}), 4, Shapes{{1, 0}, {2, 1200}}},
      {"a probe larger than the path goes alone", packets({1400, 1200, 1200}), 4,
       Shapes{{1, 0}, {2, 1200}}},
      {"a larger packet starts a send of its own", packets({1000, 1200, 1200}), 4,
       Shapes{{1, 0}, {2, 1200}}},
      {"without offload each packet goes alone", packets({1200, 1200, 1200}), 1,
       Shapes{{1, 0}, {1, 0}, {1, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePath path(c.script);
    SendBatcher batcher;
    EXPECT_TRUE(batcher.flush(path, limits(c.per_send)));
    EXPECT_EQ(shapes(path), c.expected);
  }
}

TEST(SendBatcher, OneSendCarriesOneEcnMarkAndKeepsEveryByte) {
  // Four packets with marks 2, 2, 1, 1. The limit of eight segments would let them all join, so
  // the change of mark alone splits them.
  auto script = packets({1200, 1200}, 2);
  for (const auto& packet : packets({1200, 1000}, 1))
    script.push_back(packet);
  FakePath path(script);
  SendBatcher batcher;
  ASSERT_TRUE(batcher.flush(path, limits(8)));
  ASSERT_EQ(path.sends.size(), 2u);
  EXPECT_EQ(path.sends[0].ecn, 2);
  EXPECT_EQ(path.sends[1].ecn, 1);
  EXPECT_EQ(shapes(path), (Shapes{{2, 1200}, {2, 1200}}));
  // The packet written behind the first two moved to the front of the next send.
  std::vector<uint8_t> expected(1200 + 1000, 4);
  std::fill_n(expected.begin(), 1200, uint8_t{3});
  EXPECT_EQ(path.sends[1].contents, expected);
  EXPECT_EQ(path.sends[0].contents.front(), 1);
  EXPECT_EQ(path.sends[0].contents.back(), 2);
}

TEST(SendBatcher, EachQuantumEndsASendAndTellsThePacer) {
  FakePath path(packets({1200, 1200, 1200, 1200, 1200}));
  SendBatcher batcher;
  // The quantum of two is below the four segments allowed, so five packets leave as 2, 2 and 1.
  ASSERT_TRUE(batcher.flush(path, limits(4, 2)));
  EXPECT_EQ(shapes(path), (Shapes{{2, 1200}, {2, 1200}, {1, 0}}));
  // After each quantum and once at the end, each with the time its packets were written at.
  EXPECT_EQ(path.paced_at, (std::vector<uint64_t>{10, 20, 30}));
  // The clock is read once per quantum. The last two of the seven calls find the script empty.
  EXPECT_EQ(path.writes_at, (std::vector<uint64_t>{10, 10, 20, 20, 30, 30, 30}));
}

TEST(SendBatcher, AFailedConnectionSendsWhatItHadAndStops) {
  auto script = packets({1200, 1200});
  script.push_back({.fails = true});
  FakePath path(script);
  SendBatcher batcher;
  // The two packets already written still go out before flush() returns false, and the pacer is
  // not told.
  EXPECT_FALSE(batcher.flush(path, limits(4)));
  EXPECT_EQ(shapes(path), (Shapes{{2, 1200}}));
  EXPECT_TRUE(path.paced_at.empty());
}

TEST(SendBatcher, NothingToSendSendsNothing) {
  FakePath path({});
  SendBatcher batcher;
  EXPECT_TRUE(batcher.flush(path, limits(4)));
  EXPECT_TRUE(path.sends.empty());
  // The pacer hears of the flush even when no packet was written.
  EXPECT_EQ(path.paced_at.size(), 1u);
}

TEST(SegmentsPerSend, StaysWithinTheOffloadThePacerAndOneUdpSend) {
  struct Case {
    size_t max_segments;
    bool offload_on;
    size_t segment_size;
    size_t quantum;
    size_t expected;
  };
  // The smallest limit wins, but never below one, even with a quantum of 0. The 54 comes from
  // UDP's size limit: 54 * 1200 = 64800 bytes fit within 65535, while 55 * 1200 = 66000 do not.
  for (const auto& c :
       {Case{1, true, 1200, 10, 1}, Case{64, false, 1200, 10, 1}, Case{64, true, 1200, 10, 10},
        Case{64, true, 1200, 100, 54}, Case{8, true, 1200, 100, 8}, Case{64, true, 1200, 0, 1}}) {
    SCOPED_TRACE(
        ::testing::PrintToString(std::vector<size_t>{c.max_segments, c.segment_size, c.quantum}));
    EXPECT_EQ(segments_per_send(c.max_segments, c.offload_on, c.segment_size, c.quantum),
              c.expected);
  }
}

}  // namespace
}  // namespace tavren::quic
