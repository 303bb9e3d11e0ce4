/*
 * Pushes cursor shapes and pointer updates through the sink that `host_cursor_sink` makes and
 * reads them back from the shared `HostCursorState`, as the window would. Making a sink starts a
 * new generation, so a test must create it before it pushes, and state left by an earlier sink
 * shows what survives the change.
 */
#include <gtest/gtest.h>

#include "client/session/host_cursor_state.hpp"
#include "env/log.hpp"

namespace tavren::client {
namespace {

protocol::MediaHostToClient::CursorShape shape(uint64_t serial) {
  return {serial, 1, 1, 0, 0, {1, 2, 3, 4}};
}

TEST(HostCursorState, KeepsTheNewestShapesAndSaysOnceHowManyWereDropped) {
  log::Capture log;
  auto state = std::make_shared<HostCursorState>();
  auto sink = host_cursor_sink(state);
  // Three more than the queue holds, so serials 1, 2 and 3 give way and serial 4 is the oldest
  // left.
  for (uint64_t serial = 1; serial <= HostCursorState::kMaxQueuedShapes + 3; ++serial)
    sink->push_cursor_shape(shape(serial));

  const CursorShapes taken = state->take_shapes();
  EXPECT_EQ(taken.generation, 1u);
  ASSERT_EQ(taken.shapes.size(), HostCursorState::kMaxQueuedShapes);
  EXPECT_EQ(taken.shapes.front().first, 4u);
  EXPECT_EQ(taken.shapes.back().second, (media::CursorImage{{1, 2, 3, 4}, 1, 1, 0, 0}));
  const auto warned =
      log.with_message("cursor: shapes arrived faster than the window could upload them");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].target, "vesk_client::host_cursor");
  EXPECT_EQ(warned[0].field("dropped"), "3");

  // Taking empties the queue, and a second take must not log the same drops again.
  EXPECT_TRUE(state->take_shapes().shapes.empty());
  EXPECT_EQ(log.with_message(warned[0].message).size(), 1u);
}

TEST(HostCursorState, EachAttemptsSinkStartsAGenerationWithVisibilityUndecided) {
  auto state = std::make_shared<HostCursorState>();
  auto first = host_cursor_sink(state);
  first->push_cursor_shape(shape(7));
  first->set_cursor_state(7, 100, 200, true);
  first->set_cursor_embedded(true);
  EXPECT_EQ(state->pointer(), (HostPointer{7, 100, 200, CursorVisibility::Shown}));

  auto second = host_cursor_sink(state);
  const CursorShapes taken = state->take_shapes();
  EXPECT_EQ(taken.generation, 2u);
  // Serial 7 was still queued, and the new generation discards it. Position, serial and the
  // embedded flag carry over; only visibility returns to unknown.
  EXPECT_TRUE(taken.shapes.empty());
  EXPECT_EQ(state->pointer(), (HostPointer{7, 100, 200, CursorVisibility::Unknown}));
  EXPECT_TRUE(state->embedded());
  second->set_cursor_state(8, 1, 2, false);
  EXPECT_EQ(state->pointer().visible, CursorVisibility::Hidden);
}

}  // namespace
}  // namespace tavren::client
