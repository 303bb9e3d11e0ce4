/*
 * Pushes hand-numbered packets into a jitter buffer and checks what comes out: packets in order,
 * gaps for missing numbers, results of a push, and the counters. Tests that compare whole
 * sequences go through pop_all, which turns each output into a short string that a table can list.
 * Every test makes its own buffer, and the table test one per case, so no state passes between
 * them.
 */
#include "media/audio/jitter_buffer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavren::media {
namespace {

// The payload is the low byte of seq, so packet(1000) holds 232. Tests that need to tell two
// copies of one number apart replace it.
protocol::AudioPacket packet(uint64_t seq) {
  return {seq, seq * 20, protocol::AudioCodec::Opus, 48000, 2, {static_cast<uint8_t>(seq)}};
}

// "P<seq>" for a packet, "G<seq>" for a gap that carries the following packet <seq>,
// "G" for a gap without it, "-" for nothing.
std::string show(const JitterOutput& out) {
  // fmt rather than "P" + std::to_string: g++ 12 -O3 warns falsely (-Wrestrict) on that.
  if (const auto* p = std::get_if<JitterPacket>(&out)) return fmt::format("P{}", p->packet.seq);
  if (const auto* g = std::get_if<JitterGap>(&out)) {
    return g->following ? fmt::format("G{}", g->following->seq) : "G";
  }
  return "-";
}

// Pops until nothing is ready.
std::vector<std::string> pop_all(JitterBuffer& buffer) {
  std::vector<std::string> out;
  for (std::string next = show(pop_jitter(buffer)); next != "-"; next = show(pop_jitter(buffer))) {
    out.push_back(next);
  }
  return out;
}

using Releases = std::vector<std::string>;

TEST(JitterBufferTest, ReleasesInOrderOnceTheDepthIsBuffered) {
  struct Step {
    uint64_t seq;
    // What can be popped right after this push, not the total so far.
    Releases releases;
  };
  struct Case {
    std::string name;
    size_t depth;
    std::vector<Step> steps;
  };
  // With depth 3, pushing 10 and 11 releases nothing and 12 releases P10. In the reordered case 5
  // arrives before 4, yet P2 comes out because 2, 3 and 5 make three held packets. After 1 and
  // then 7, numbers 2 to 6 are missing: three gaps come out, then the buffer jumps to 7. After 1
  // and then 4, the gap for 2 carries nothing because 3 is missing too, while the gap for 3
  // carries 4.
  const std::vector<Case> cases = {
      {"depth three", 3, {{10, {}}, {11, {}}, {12, {"P10"}}, {13, {"P11"}}}},
      {"depth zero is one", 0, {{5, {"P5"}}, {6, {"P6"}}}},
      {"reordered", 3, {{2, {}}, {1, {}}, {3, {"P1"}}, {5, {"P2"}}, {4, {"P3"}}}},
      {"one hole with FEC cover", 1, {{1, {"P1"}}, {2, {"P2"}}, {4, {"G4", "P4"}}, {3, {}}}},
      {"a five-packet hole resyncs after three gaps",
       1,
       {{1, {"P1"}}, {7, {"G", "G", "G", "P7"}}, {8, {"P8"}}}},
      {"a two-packet hole", 1, {{1, {"P1"}}, {4, {"G", "G4", "P4"}}}},
  };
  for (const auto& c : cases) {
    auto buffer = new_jitter_buffer(c.depth);
    for (const auto& step : c.steps) {
      push_jitter(buffer, packet(step.seq));
      EXPECT_EQ(pop_all(buffer), step.releases) << c.name << ", after pushing " << step.seq;
    }
  }
}

TEST(JitterBufferTest, CountsLateDuplicateConcealedAndResyncs) {
  auto buffer = new_jitter_buffer(1);
  EXPECT_EQ(push_jitter(buffer, packet(1)), JitterPush::Accepted);
  pop_all(buffer);
  auto copy = packet(2);
  copy.data = {0xAA};
  EXPECT_EQ(push_jitter(buffer, packet(7)), JitterPush::Accepted);
  // Nothing is popped between these pushes, so 2 is still held when its second copy arrives. The
  // copies differ in payload to show that the first one is kept.
  EXPECT_EQ(push_jitter(buffer, copy), JitterPush::Accepted);
  copy.data = {0xBB};
  EXPECT_EQ(push_jitter(buffer, copy), JitterPush::Duplicate);
  const auto first = pop_jitter(buffer);
  ASSERT_TRUE(std::holds_alternative<JitterPacket>(first));
  EXPECT_EQ(std::get<JitterPacket>(first).packet.data, std::vector<uint8_t>{0xAA});
  // Numbers 3 to 6 are missing. Three gaps are given before the resync to 7, so the fourth number
  // adds nothing to the concealed count.
  EXPECT_EQ(pop_all(buffer), (Releases{"G", "G", "G", "P7"}));
  EXPECT_EQ(push_jitter(buffer, packet(4)), JitterPush::Late);

  const auto& counters = buffer.counters();
  // Packets 1, 7 and 2; the duplicate and the late packet are not counted as inserted.
  EXPECT_EQ(counters.inserted, 3U);
  EXPECT_EQ(counters.duplicates, 1U);
  EXPECT_EQ(counters.late, 1U);
  EXPECT_EQ(counters.concealed, 3U);
  EXPECT_EQ(counters.resyncs, 1U);
  EXPECT_EQ(buffer.next_expected(), 8U);
}

TEST(JitterBufferTest, AGapCarriesTheLastFormatPushed) {
  auto buffer = new_jitter_buffer(1);
  push_jitter(buffer, packet(1));
  pop_all(buffer);
  auto later = packet(3);
  later.sample_rate = 24000;
  later.channels = 1;
  push_jitter(buffer, later);
  const auto gap = pop_jitter(buffer);
  ASSERT_TRUE(std::holds_alternative<JitterGap>(gap));
  // The gap stands for 2, but its format comes from packet 3, which is pushed but not yet popped,
  // and not from packet 1.
  EXPECT_EQ(std::get<JitterGap>(gap).sample_rate, 24000U);
  EXPECT_EQ(std::get<JitterGap>(gap).channels, 1);
}

TEST(JitterBufferTest, AFullBufferLosesItsNewestPackets) {
  auto buffer = new_jitter_buffer(100);
  for (uint64_t seq = 0; seq < kJitterCapacity; ++seq)
    push_jitter(buffer, packet(seq));
  // Accepted does not mean kept here: the count stays at capacity, and the last drained number
  // shows that 1000 was the one dropped.
  EXPECT_EQ(push_jitter(buffer, packet(1000)), JitterPush::Accepted);
  EXPECT_EQ(buffer.buffered(), kJitterCapacity);
  EXPECT_EQ(push_jitter(buffer, packet(10)), JitterPush::Duplicate);
  const auto drained = drain_jitter(buffer);
  ASSERT_EQ(drained.size(), kJitterCapacity);
  EXPECT_EQ(drained.back().seq, kJitterCapacity - 1);
}

TEST(JitterBufferTest, DrainEmptiesInOrderAndStartsOver) {
  auto buffer = new_jitter_buffer(1);
  push_jitter(buffer, packet(1));
  pop_all(buffer);
  // Pushed out of order, so the drain has to sort them. It returns packets only, with no gaps for
  // the missing numbers.
  push_jitter(buffer, packet(9));
  push_jitter(buffer, packet(5));
  const auto drained = drain_jitter(buffer);
  ASSERT_EQ(drained.size(), 2U);
  EXPECT_EQ(drained[0].seq, 5U);
  EXPECT_EQ(drained[1].seq, 9U);
  EXPECT_EQ(buffer.buffered(), 0U);
  EXPECT_FALSE(buffer.next_expected().has_value());
  // Starting over: an old number is no longer late.
  EXPECT_EQ(push_jitter(buffer, packet(1)), JitterPush::Accepted);
  EXPECT_EQ(pop_all(buffer), Releases{"P1"});
  // Packets 1, 9, 5 and 1 again: draining resets the expected number but not the counters.
  EXPECT_EQ(buffer.counters().inserted, 4U);
}

}  // namespace
}  // namespace tavren::media
