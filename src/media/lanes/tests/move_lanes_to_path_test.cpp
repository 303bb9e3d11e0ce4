/*
 * Starts a session's input and clipboard lanes on one connection, moves them to a second
 * connection to the same host, and checks where the traffic goes afterwards. The host numbers its
 * lanes in one sequence across both connections, and the tests use that number to tell an old lane
 * from a new one. The log is checked as well, since it is how a failed move is reported.
 */
#include "media/lanes/move_lanes_to_path.hpp"

#include <gtest/gtest.h>

#include "env/log.hpp"
#include "media/clipboard/in_memory_clipboard.hpp"
#include "media/lanes/tests/lane_fixture.hpp"

namespace tavren::media {
namespace {

using protocol::InputEvent;

InputEvent key_press(uint32_t scan_code) {
  return InputEvent{InputEvent::Key{scan_code, true}};
}

const char* const kFollow = "p2p: input and clipboard follow the media";

// A session's input and clipboard lanes on one connection, and a second connection to the
// same host standing for the other path.
class MoveLanesTest : public media::testing::LaneFixture {
 protected:
  // Ends the old clipboard task along with the new one when a test has moved the lane, and does
  // nothing when no clipboard lane was started.
  void TearDown() override { end_clipboard_lane(clipboard); }

  void start_lanes() {
    std::optional<InputEventQueue::Receiver> input = std::move(window.second);
    auto started =
        run<Result<InputLaneHandle>>([&] { return start_input_lane(connection, input); });
    ASSERT_TRUE(started && started->ok());
    handle.emplace(std::move(started->value()));
    // The clipboard starts out with a text in it, so the lane has something to send from its first
    // poll.
    auto state = make_clipboard_state(std::make_unique<InMemoryClipboard>("copied"),
                                      protocol::ClipboardDirection::Both);
    auto clip = run<std::optional<ClipboardLaneControl>>(
        [&] { return start_clipboard_lane(connection, state); });
    ASSERT_TRUE(clip && clip->has_value());
    clipboard.emplace(std::move(**clip));
    ASSERT_TRUE(run_until([&] { return host.lane_kinds().size() == 2; }));
  }

  void move_to(std::shared_ptr<quic::Connection> path, bool with_input, bool with_clipboard) {
    std::optional<InputLaneReplacements::Sender> input;
    // A copy of the sender, so the handle can still pass on later replacements.
    if (with_input) input = handle->replacements;
    ClipboardLaneControl* clip = with_clipboard ? &*clipboard : nullptr;
    // The coroutine returns a bool just because run() needs a value to hand back; an empty
    // optional then means a timeout.
    auto moved = run<bool>([&]() -> asio::awaitable<bool> {
      co_await move_lanes_to_path(path, input, clip);
      co_return true;
    });
    ASSERT_TRUE(moved.has_value());
  }

  log::Capture capture;
  std::pair<InputEventQueue::Sender, InputEventQueue::Receiver> window = InputEventQueue::make();
  std::optional<InputLaneHandle> handle;
  std::optional<ClipboardLaneControl> clipboard;
};

TEST_F(MoveLanesTest, BothLanesFollowToTheNewConnectionAndInputKeepsItsOrder) {
  start_lanes();
  window.first.send(key_press(1));
  ASSERT_TRUE(run_until([&] { return host.input().size() == 1; }));

  auto other = connect();
  ASSERT_NE(other, nullptr);
  move_to(other, true, true);
  // Sent once the move has ended, so the new lane is already queued for the input task and is
  // taken before these keys.
  for (uint32_t code = 2; code <= 4; ++code)
    window.first.send(key_press(code));
  ASSERT_TRUE(run_until([&] { return host.input().size() == 4; }));
  // The new clipboard lane reaches the host on a stream of its own, maybe after the keys.
  ASSERT_TRUE(run_until([&] { return host.lane_kinds().size() == 4; }));

  // Input lanes show as 2 and clipboard lanes as 1, input first in each pair because it is opened
  // first.
  EXPECT_EQ(host.lane_kinds(), (std::vector<uint8_t>{2, 1, 2, 1}));
  EXPECT_EQ(host.input(),
            (std::vector<InputEvent>{key_press(1), key_press(2), key_press(3), key_press(4)}));
  // Lanes 0 and 1 are the first input and clipboard lanes, and 2 and 3 the new ones. Key 1 came on
  // lane 0, and keys 2 to 4 on lane 2.
  EXPECT_EQ(host.input_lanes(), (std::vector<size_t>{0, 2, 2, 2}));
  // The old clipboard task keeps applying the host's updates until the host ends it.
  EXPECT_EQ(clipboard->running(), 2u);
  EXPECT_TRUE(capture
                  .with_message("input: could not open a lane on the new path; it stays "
                                "where it was")
                  .empty());
  const auto line = capture.with_message(kFollow);
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(line[0].field("peer"), protocol::to_string(host.address()));
}

TEST_F(MoveLanesTest, AClosedPathLeavesBothLanesWhereTheyWere) {
  start_lanes();
  auto other = connect();
  ASSERT_NE(other, nullptr);
  // Closed before the move, so both attempts to open a lane fail.
  on_strand([&] { other->close(0, ""); });
  move_to(other, true, true);
  window.first.send(key_press(7));
  ASSERT_TRUE(run_until([&] { return host.input().size() == 1; }));

  EXPECT_EQ(host.input_lanes(), (std::vector<size_t>{0}));
  // A second task would mean that the clipboard had been given a lane after all.
  EXPECT_EQ(clipboard->running(), 1u);
  const auto events = capture.events();
  std::vector<std::string> order;
  // Keeps the two warnings and the closing line and drops the rest, so the comparison shows that
  // the clipboard was tried after input had failed.
  for (const auto& event : events) {
    if (event.message.find("a lane on the new path") != std::string::npos ||
        event.message == kFollow)
      order.push_back(event.message);
  }
  EXPECT_EQ(order, (std::vector<std::string>{
                       "input: could not open a lane on the new path; it stays where it was",
                       "clipboard: could not open a lane on the new path; it stays where it was",
                       kFollow}));
}

TEST_F(MoveLanesTest, WithNeitherLaneOnlyTheLineIsWritten) {
  move_to(connection, false, false);
  // Time for a lane opened by mistake to reach the host.
  run_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(host.lane_kinds().empty());
  EXPECT_EQ(capture.with_message(kFollow).size(), 1u);
}

}  // namespace
}  // namespace tavren::media
