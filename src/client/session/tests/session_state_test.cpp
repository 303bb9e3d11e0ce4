/*
 * Checks the state that the window and the network side share, and the text made from the
 * connection status. The handles begin empty, and a command goes through whichever sender is
 * installed in them at that moment. A sender is put in for a running attempt and taken out at its
 * end, so commands before and after are dropped without an error.
 */
#include <gtest/gtest.h>

#include "client/session/connection_status.hpp"
#include "client/session/session_handles.hpp"

namespace tavren::client {
namespace {

using media::AudioEnabled;
using media::FrameRateCap;

// Fixes the reconnection window at 300 s, so the time left in a case is 300 minus `elapsed`.
Reconnecting reconnecting(uint32_t attempt, double elapsed, double retry_in) {
  return Reconnecting{attempt, Seconds(elapsed), Seconds(300), Seconds(retry_in), std::nullopt};
}

TEST(ConnectionStatusText, EveryStateAndTheRoundingEdges) {
  const std::string reconnecting_word = "reconnecting\u2026 (attempt ";
  const std::vector<std::pair<ConnectionStatus, std::string>> cases{
      {Connecting{}, "connecting\u2026"},
      {Connected{}, "connected"},
      {GaveUp{"the host ended the session."}, "gave up: the host ended the session."},
      {reconnecting(1, 10, 1.5), reconnecting_word + "1, retrying in 2s, giving up in 4m50s)"},
      {reconnecting(2, 299.4, 0), reconnecting_word + "2, retrying in 0s, giving up in 0s)"},
      {reconnecting(3, 55, 2.5), reconnecting_word + "3, retrying in 2s, giving up in 4m05s)"},
      {reconnecting(4, 0, 0.5), reconnecting_word + "4, retrying in 0s, giving up in 5m00s)"},
      {reconnecting(5, 258, 3.49), reconnecting_word + "5, retrying in 3s, giving up in 42s)"},
      {reconnecting(6, 240.5, 1), reconnecting_word + "6, retrying in 1s, giving up in 59s)"},
      {reconnecting(7, 400, 1), reconnecting_word + "7, retrying in 1s, giving up in 0s)"},
  };
  for (const auto& [status, text] : cases)
    EXPECT_EQ(format_connection_status(status), text);
}

TEST(SessionHandles, StartInTheirEmptyStates) {
  SessionHandles handles;
  EXPECT_EQ(handles.status.copy(), ConnectionStatus{Connecting{}});
  EXPECT_EQ(handles.error_slot.get(), std::nullopt);
  EXPECT_EQ(handles.render_target.load(), std::nullopt);
  EXPECT_TRUE(handles.host_monitors->copy().empty());
  EXPECT_EQ(handles.host_cursor->pointer(), HostPointer{});
  handles.render_target.store(1920, 1080);
  EXPECT_EQ(handles.render_target.load(), (std::pair<uint32_t, uint32_t>{1920, 1080}));
}

TEST(SessionHandles, CommandsReachARunningSessionAndAreDroppedOtherwise) {
  SessionHandles handles;
  send_session_command(handles, AudioEnabled{false});  // no session: dropped

  auto [sender, receiver] = SessionCommandQueue::make();
  int wakes = 0;
  // Counts wake-ups: the one delivered command and the closing of the queue make the two expected
  // below.
  receiver.set_notify([&wakes] { ++wakes; });
  handles.command_sender.replace(std::move(sender));
  send_session_command(handles, FrameRateCap{60});
  EXPECT_EQ(receiver.try_receive(), SessionCommand{FrameRateCap{60}});
  EXPECT_EQ(receiver.try_receive(), std::nullopt);
  EXPECT_FALSE(receiver.closed());

  handles.command_sender.take();  // the attempt ended: its queue closes
  EXPECT_TRUE(receiver.closed());
  EXPECT_EQ(wakes, 2);
  send_session_command(handles, AudioEnabled{true});
  EXPECT_EQ(receiver.try_receive(), std::nullopt);
}

TEST(SessionHandles, SendAfterTheReceiverWentIsDropped) {
  auto [sender, receiver] = InputEventQueue::make();
  { auto gone = std::move(receiver); }
  // The receiver was moved into an inner scope and destroyed there; send reports this by returning
  // false.
  EXPECT_FALSE(sender.send(protocol::InputEvent{}));
}

}  // namespace
}  // namespace tavren::client
