/*
 * Drives the input lane task from the window's queue to the fake host and checks which events
 * arrive, in what order and on which lane. Events carry running numbers, so a lost, doubled or
 * reordered one shows when the lists are compared. The lane tests start the task, send through the
 * window's sender, and then break, replace or close the lane under it. The queue bound is first
 * tested alone, without a connection.
 */
#include "media/lanes/input_lane.hpp"

#include <atomic>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "env/log.hpp"
#include "media/lanes/tests/lane_fixture.hpp"
#include "session/open_lane.hpp"
#include "support/result_matchers.hpp"

namespace tavren::media {
namespace {

using protocol::InputEvent;
using tavren::testing::kInputLaneByte;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

InputEvent key(uint32_t scan_code) {
  return InputEvent{InputEvent::Key{scan_code, true}};
}
InputEvent move(uint16_t x) {
  return InputEvent{InputEvent::PointerMove{x, 0, 0}};
}

std::vector<InputEvent> keys(uint32_t first, uint32_t last) {
  std::vector<InputEvent> out;
  for (uint32_t code = first; code <= last; ++code)
    out.push_back(key(code));
  return out;
}

TEST(PendingInput, BeyondTheBoundOnlyTheOldestPointerMoveIsShed) {
  std::deque<InputEvent> with_move;
  push_pending_input(with_move, key(0));
  push_pending_input(with_move, move(1));
  // Runs from 1 to 4094, which with key 0 and the first move makes exactly 4096 events, the bound.
  // The second move is number 4097 and pushes the first one out.
  for (uint32_t i = 1; i + 1 < kPendingInputBound; ++i)
    push_pending_input(with_move, key(i));
  ASSERT_EQ(with_move.size(), kPendingInputBound);
  push_pending_input(with_move, move(2));
  EXPECT_EQ(with_move.size(), kPendingInputBound);
  EXPECT_EQ(with_move.front(), key(0));
  EXPECT_EQ(with_move.back(), move(2)) << "the newest move stays; the oldest went";
  EXPECT_EQ(std::count(with_move.begin(), with_move.end(), move(1)), 0);

  std::deque<InputEvent> only_keys;
  // One key more than the bound, 4097 in all. With no pointer move to shed, the queue grows past
  // the bound.
  for (uint32_t i = 0; i <= kPendingInputBound; ++i)
    push_pending_input(only_keys, key(i));
  EXPECT_EQ(only_keys.size(), kPendingInputBound + 1);
}

class InputLaneTest : public media::testing::LaneFixture {
 protected:
  // Opens the first lane the way the session does and hands the task the window's queue.
  void start() {
    // Held in an optional because start_input_lane empties it when it takes the queue over and
    // leaves it filled when it fails.
    std::optional<InputEventQueue::Receiver> input = std::move(window.second);
    auto started = run<Result<InputLaneHandle>>(
        [&] { return start_input_lane(connection, input, [this] { ended = true; }); });
    ASSERT_TRUE(started && started->ok());
    EXPECT_FALSE(input.has_value()) << "the task owns the input queue";
    handle.emplace(std::move(started->value()));
  }

  void send(const std::vector<InputEvent>& events) {
    for (const auto& event : events)
      window.first.send(event);
  }

  bool host_has(size_t count) {
    return run_until([&] { return host.input().size() >= count; });
  }

  log::Capture capture;
  std::pair<InputEventQueue::Sender, InputEventQueue::Receiver> window = InputEventQueue::make();
  std::optional<InputLaneHandle> handle;
  // Set by the task's end on the strand, read by the test thread.
  std::atomic<bool> ended = false;
};

TEST_F(InputLaneTest, InputArrivesInOrderAcrossALaneTheHostDrops) {
  start();
  send(keys(1, 5));
  ASSERT_TRUE(host_has(5));

  host.fail_lanes(kInputLaneByte);
  // Waits until the host has dealt with the dropped lane, so that key 6 meets a failed lane. It is
  // queued again and goes first on the new one, which is why lane 1 carries keys 6 to 10.
  ASSERT_TRUE(run_until([&] { return host.failed_lanes_answered() == 1; }));
  send(keys(6, 10));
  ASSERT_TRUE(host_has(10));

  EXPECT_THAT(host.input(), ElementsAreArray(keys(1, 10)));
  EXPECT_THAT(host.input_lanes(), ElementsAre(0, 0, 0, 0, 0, 1, 1, 1, 1, 1));
  EXPECT_THAT(host.lane_kinds(), ElementsAre(kInputLaneByte, kInputLaneByte));
  EXPECT_EQ(
      capture.with_message("input: a write on its own stream failed; opening a new one").size(),
      1u);
  EXPECT_EQ(host.malformed_input(), 0u);

  // The window goes: the lane is finished, not reset, and the task ends.
  window = InputEventQueue::make();
  ASSERT_TRUE(run_until([&] { return ended && host.lanes_ended() == 2; }));
  EXPECT_TRUE(handle->control->ended());
}

TEST_F(InputLaneTest, WithItsConnectionGoneInputWaitsForTheNextPathAndShedsOnlyMoves) {
  start();
  send(keys(1, 2));
  ASSERT_TRUE(host_has(2));

  on_strand([&] { connection->close(0, "moving away"); });
  // Waiting events: a move, 4095 keys, a move, two keys; the bound sheds both moves.
  std::vector<InputEvent> waiting = {move(1)};
  const auto middle = keys(3, 4097);
  waiting.insert(waiting.end(), middle.begin(), middle.end());
  waiting.push_back(move(2));
  waiting.push_back(key(4098));
  waiting.push_back(key(4099));
  send(waiting);
  ASSERT_TRUE(run_until([&] {
    return !capture
                .with_message("input: could not open a new stream; input waits for the next path")
                .empty();
  }));
  // Gives the task time to take the events out of the window's queue. A replacement that came
  // sooner would be used first, and the moves could reach the host.
  run_for(std::chrono::milliseconds(20));

  auto next = connect();
  ASSERT_NE(next, nullptr);
  auto lane = run<Result<quic::Stream>>([&] {
    return session::open_lane(next, session::LaneKind::Input, session::kInputLanePriority);
  });
  ASSERT_TRUE(lane && lane->ok());
  handle->replacements.send(InputLane{next, std::move(lane->value())});
  // Sent after the replacement, yet it must arrive behind all the waiting keys.
  send({key(5000)});

  auto expected = keys(1, 4099);
  expected.push_back(key(5000));
  ASSERT_TRUE(host_has(expected.size()));
  EXPECT_THAT(host.input(), ElementsAreArray(expected));
}

TEST_F(InputLaneTest, AReplacementIsTakenBeforeWaitingInputAndTheOldLaneIsFinished) {
  start();
  send(keys(1, 3));
  ASSERT_TRUE(host_has(3));

  auto lane = run<Result<quic::Stream>>([&] {
    return session::open_lane(connection, session::LaneKind::Input, session::kInputLanePriority);
  });
  ASSERT_TRUE(lane && lane->ok());
  // Both ready at once: the replacement goes first, so these take the new lane.
  send(keys(4, 5));
  // The client side runs only inside run_until, so the task finds the keys and the replacement
  // together at its next turn, although the keys were sent first.
  handle->replacements.send(InputLane{connection, std::move(lane->value())});
  ASSERT_TRUE(host_has(5));
  EXPECT_THAT(host.input_lanes(), ElementsAre(0, 0, 0, 1, 1));
  EXPECT_TRUE(run_until([&] { return host.lanes_ended() == 1; })) << "the old lane ends";

  // Without a way to hand it new lanes, the task goes on with the one it has.
  handle->replacements = InputLaneReplacements::make().first;
  send(keys(6, 6));
  ASSERT_TRUE(host_has(6));
  EXPECT_THAT(host.input(), ElementsAreArray(keys(1, 6)));
  // The change of lane must not pass for a failed write.
  EXPECT_EQ(
      capture.with_message("input: a write on its own stream failed; opening a new one").size(),
      0u);
}

TEST_F(InputLaneTest, OpeningOnAClosedConnectionFailsAndLeavesInputWithTheSession) {
  on_strand([&] { connection->close(0, "gone"); });
  std::optional<InputEventQueue::Receiver> input = std::move(window.second);
  auto started = run<Result<InputLaneHandle>>([&] { return start_input_lane(connection, input); });
  // The run itself finished; the failure is in the result it returned.
  ASSERT_TRUE(started.has_value());
  EXPECT_FALSE(started->ok());
  EXPECT_TRUE(input.has_value());
  EXPECT_EQ(capture.with_message("input: could not open its own stream").size(), 1u);
  // Leaves time for a stray lane to reach the host before its absence is checked.
  run_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(host.lane_kinds().empty());
}

}  // namespace
}  // namespace tavren::media
