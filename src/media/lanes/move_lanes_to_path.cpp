/*
 * Opens a new input lane and a new clipboard lane on the given connection and hands each stream to
 * the object that already carries that traffic. Input moves first and the clipboard second, one at
 * a time. A lane that fails to open ends just its own helper, before anything is handed over, so
 * the old lane keeps its traffic and the next step still runs.
 */
#include "media/lanes/move_lanes_to_path.hpp"

#include <asio/this_coro.hpp>

#include "env/log.hpp"
#include "session/open_lane.hpp"

namespace tavren::media {
namespace {

// Takes its arguments by reference, which holds because move_lanes_to_path awaits it to the end
// and keeps them in its own coroutine frame.
asio::awaitable<void> move_input(const std::shared_ptr<quic::Connection>& connection,
                                 const InputLaneReplacements::Sender& input,
                                 const std::string& peer) {
  auto opening =
      session::open_lane(connection, session::LaneKind::Input, session::kInputLanePriority);
  auto opened = co_await std::move(opening);
  if (!opened.ok()) {
    TAVREN_LOG_WARN(log::kMediaPipelineTarget,
                    "input: could not open a lane on the new path; it stays where it was",
                    {{"error", opened.error().full()}, {"peer", peer}});
    co_return;
  }
  // Nothing is read on an input lane.
  (void)opened->stop_reading(0);
  (void)input.send(InputLane{connection, std::move(*opened)});
}

asio::awaitable<void> move_clipboard(const std::shared_ptr<quic::Connection>& connection,
                                     ClipboardLaneControl& clipboard, const std::string& peer) {
  auto opening =
      session::open_lane(connection, session::LaneKind::Clipboard, session::kClipboardLanePriority);
  auto opened = co_await std::move(opening);
  if (!opened.ok()) {
    TAVREN_LOG_WARN(log::kMediaPipelineTarget,
                    "clipboard: could not open a lane on the new path; it stays where it was",
                    {{"error", opened.error().full()}, {"peer", peer}});
    co_return;
  }
  // Unlike input, the clipboard control is given no connection, just the stream and the executor
  // this coroutine runs on.
  clipboard.replace_lane(co_await asio::this_coro::executor, std::move(*opened));
}

}  // namespace

asio::awaitable<void> move_lanes_to_path(std::shared_ptr<quic::Connection> connection,
                                         std::optional<InputLaneReplacements::Sender> input,
                                         ClipboardLaneControl* clipboard) {
  const std::string peer = protocol::to_string(connection->remote_address());
  if (input) {
    auto moving = move_input(connection, *input, peer);
    co_await std::move(moving);
  }
  if (clipboard) {
    auto moving = move_clipboard(connection, *clipboard, peer);
    co_await std::move(moving);
  }
  // Reached after a failed move too, and when neither lane was asked for.
  TAVREN_LOG_INFO(log::kMediaPipelineTarget, "p2p: input and clipboard follow the media",
                  {{"peer", peer}});
}

}  // namespace tavren::media
