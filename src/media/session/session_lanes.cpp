#include "media/session/session_lanes.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "env/log.hpp"
#include "env/log_targets.hpp"
#include "media/lanes/typing_lane.hpp"
#include "media/session/media_session.hpp"
#include "media/session/wait_at_most.hpp"

namespace tavren::media {
namespace {

asio::awaitable<void> start_clipboard(MediaSessionState& s, protocol::ClipboardDirection granted) {
  if (!s.recipe.clipboard) co_return;
  // The state goes to the lane, or nowhere: the loop itself never touches the clipboard.
  auto state = make_clipboard_state(std::move(s.recipe.clipboard), granted);
  auto starting =
      start_clipboard_lane(s.lanes.connection, std::move(state), s.recipe.tuning.clipboard_poll);
  s.lanes.clipboard = co_await std::move(starting);
}

asio::awaitable<void> start_input(MediaSessionState& s) {
  if (!s.recipe.input) co_return;
  auto ended = std::make_shared<platform::CrossThreadSignal>(s.executor);
  auto on_end = [ended, wake = s.wake] {
    ended->notify();
    wake->notify();
  };
  auto starting = start_input_lane(s.lanes.connection, s.recipe.input, std::move(on_end));
  auto started = co_await std::move(starting);
  if (!started.ok()) co_return;  // logged; the session keeps the input for the media stream
  s.lanes.input = std::move(*started);
  s.lanes.input_ended = std::move(ended);
}

}  // namespace

asio::awaitable<void> start_session_lanes(MediaSessionState& s,
                                          protocol::ClipboardDirection granted) {
  s.lanes.connection = s.path.datagrams;
  if (!s.lanes.connection) {
    s.recipe.clipboard.reset();  // no lane to run on: the clipboard is off
    co_return;
  }
  auto clipboard = start_clipboard(s, granted);
  co_await std::move(clipboard);
  auto input = start_input(s);
  co_await std::move(input);
}

bool input_lane_finished(const SessionLanes& lanes) {
  return lanes.input && lanes.input->control->ended();
}

void type_clipboard(MediaSessionState& s, std::string text) {
  if (!s.lanes.connection) {
    TAVREN_LOG_WARN(log::kMediaPipelineTarget,
                    "typing: this session has no connection to open a lane on, so the "
                    "clipboard cannot be typed");
    return;
  }
  asio::co_spawn(
      s.executor,
      type_clipboard_task(std::move(text), s.lanes.connection, s.recipe.tuning.typing_reply_wait),
      asio::detached);
}

asio::awaitable<void> stop_session_lanes(SessionLanes& lanes, std::chrono::milliseconds grace) {
  if (lanes.input) {
    lanes.input->control->stop();
    if (!lanes.input->control->ended()) {
      auto stopped = wait_at_most(*lanes.input_ended, grace);
      co_await std::move(stopped);
    }
    lanes.input.reset();
  }
  if (lanes.clipboard) {
    lanes.clipboard->abort();
    auto stopped = lanes.clipboard->wait_ended(grace);
    co_await std::move(stopped);
    lanes.clipboard.reset();
  }
}

}  // namespace tavren::media
