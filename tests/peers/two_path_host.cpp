/*
 * Plays one media host over two paths. The relay script accepts the viewer, probes its address and
 * starts a frame loop; an attached direct lane starts a second loop through serve_direct_media.
 * Both loops share one State, whose `direct_media` flag decides which of them sends, so a change
 * of path is a flip of that flag. The coroutines and the test's own calls meet in that State,
 * under its mutex.
 */
#include "peers/two_path_host.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace tavren::testing {
namespace {

using Message = protocol::MediaHostToClient;

// Reads a lane the host has no use for until the viewer lets it go.
asio::awaitable<void> drain(quic::Stream lane) {
  for (;;) {
    auto byte = co_await lane.read_exact(1);
    if (!byte) co_return;
  }
}

std::optional<protocol::SocketAddress> first_v4(const std::vector<protocol::Candidate>& list) {
  for (const auto& candidate : list) {
    if (candidate.addr.ip.is_v4()) return candidate.addr;
  }
  return std::nullopt;
}

}  // namespace

void TwoPathHost::State::switch_media(bool direct) {
  std::lock_guard lock(mutex);
  // A repeated call leaves no trace: after lose_direct_path, the end of the direct lane asks for
  // the relay again, and still one switch is listed.
  if (direct_media == direct) return;
  direct_media = direct;
  switches.push_back({std::chrono::steady_clock::now(), direct});
  changed.notify_all();
}

TwoPathHost::TwoPathHost(TwoPathHostOptions options) {
  state_->options = options;
  // Answers neither checks nor QUIC, so the viewer gets nowhere with the one candidate it is
  // offered.
  PunchingPeerOptions mute;
  mute.key = options.key;
  mute.answer_checks = false;
  mute.serve_quic = false;
  offered_ = std::make_unique<PunchingPeer>(mute);

  // Captures the State and not `this`, so a lane still being served keeps what it needs alive.
  attaches_.after_attach = [state = state_](std::shared_ptr<quic::Connection> connection,
                                            quic::Stream lane) {
    return serve_direct_media(state, std::move(connection), std::move(lane));
  };
  attaches_.other_lanes = other_lanes(true);
  redials_.other_lanes = other_lanes(false);
  PunchingPeerOptions punching;
  punching.key = options.key;
  punching.on_connection_stream = attaches_.handler();
  direct_ = std::make_unique<PunchingPeer>(punching);

  // Shared because a once_flag can be neither copied nor moved, while the script's lambda has to
  // carry it. However often the script is played, the viewer is probed once.
  auto probing = std::make_shared<std::once_flag>();
  relay_script_ = std::make_shared<ScriptedSession>(
      [state = state_, offered = offered_->address(), direct = direct_.get(),
       probing](MediaHostStream& stream) -> asio::awaitable<void> {
        auto join = co_await stream.receive();
        if (!join.ok()) co_return;
        const auto* opening = std::get_if<protocol::Join>(&join->message);
        if (opening == nullptr) co_return;
        // Where the relay saw the viewer: the address a host behind a NAT would probe.
        if (const auto viewer = first_v4(opening->candidates)) {
          std::call_once(*probing, [&] { direct->probe(*viewer); });
        }
        auto acceptance = default_acceptance();
        // The host sends its frames with stream.send, so the acceptance rules datagrams out for
        // both kinds of media.
        acceptance.datagram_video = false;
        acceptance.datagram_audio = false;
        acceptance.candidates = {{protocol::CandidateKind::Host, offered}};
        const Message accepted{acceptance};
        if (!(co_await stream.send(accepted)).ok()) co_return;
        using namespace asio::experimental::awaitable_operators;
        // Whichever side ends first cancels the other: a closed stream stops the frames, and a
        // viewer that has left stops the wait for echoes.
        co_await (answer_late(state, stream) || send_frames(state, stream, false));
        (void)stream.stream().finish();
      });
}

asio::awaitable<void> TwoPathHost::answer_late(std::shared_ptr<State> state,
                                               MediaHostStream& stream) {
  asio::steady_timer delay(co_await asio::this_coro::executor);
  for (;;) {
    auto message = co_await stream.receive();
    if (!message.ok()) co_return;
    const auto* echo = std::get_if<protocol::ClientToMediaHost::Echo>(&message->message);
    // Messages other than echoes need no answer here.
    if (echo == nullptr) continue;
    delay.expires_after(state->options.relay_delay);
    co_await delay.async_wait(asio::use_awaitable);
    const Message reply{Message::EchoReply{echo->token}};
    if (!(co_await stream.send(reply)).ok()) co_return;
  }
}

asio::awaitable<void> TwoPathHost::send_frames(std::shared_ptr<State> state,
                                               MediaHostStream& stream, bool direct) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto period = state->options.period;
  for (;;) {
    timer.expires_after(period);
    co_await timer.async_wait(asio::use_awaitable);
    uint64_t pts = 0;
    {
      // The lock ends with this block, since it must not be held across the co_await of the send
      // below.
      std::lock_guard lock(state->mutex);
      if (state->left) co_return;
      // The loop of the idle path keeps ticking without using up a number, ready to take over at
      // its next tick.
      if (state->direct_media != direct) continue;
      // The counter is shared by both loops, so timestamps run on across a switch: with a period
      // of 10, frame 3 has 30 on the relay and frame 4 has 40 on the direct lane.
      pts = ++state->frames * static_cast<uint64_t>(period.count());
      // Listed before the send, so a frame whose send fails is in the list as well.
      state->sent.push_back(SentFrame{pts, std::chrono::steady_clock::now(), direct});
    }
    const Message frame = video_packet(0, pts, true);
    if (!(co_await stream.send(frame)).ok()) co_return;
  }
}

asio::awaitable<void> TwoPathHost::serve_direct_media(std::shared_ptr<State> state,
                                                      std::shared_ptr<quic::Connection> connection,
                                                      quic::Stream lane) {
  MediaHostStream stream(connection, std::move(lane), state->record);
  state->switch_media(true);
  using namespace asio::experimental::awaitable_operators;
  co_await (keep_receiving(stream) || send_frames(state, stream, true));
  // A viewer that left on the direct lane has left the session; a host whose direct lane
  // ended otherwise carries on through the relay.
  const auto messages = state->record->messages();
  if (!messages.empty() &&
      std::holds_alternative<protocol::ClientToMediaHost::Bye>(messages.back().message)) {
    std::lock_guard lock(state->mutex);
    // Set before the switch below. The other way round, the relay's loop could tick in between and
    // send a frame to a viewer that has gone.
    state->left = true;
  }
  state->switch_media(false);
  // The viewer may end the lane a moment before it closes the connection.
  asio::steady_timer poll(co_await asio::this_coro::executor);
  // Waits at most 200 times 10 ms, about two seconds; a connection without a close reason by then
  // is listed as "open".
  for (int i = 0; i < 200 && !connection->close_reason(); ++i) {
    poll.expires_after(std::chrono::milliseconds(10));
    co_await poll.async_wait(asio::use_awaitable);
  }
  const auto& reason = connection->close_reason();
  std::lock_guard lock(state->mutex);
  state->endings.push_back(reason ? reason->full() : "open");
}

DirectLaneHost::OtherLaneHandler TwoPathHost::other_lanes(bool direct) const {
  return [state = state_, direct](uint8_t kind, std::shared_ptr<quic::Connection>,
                                  quic::Stream lane) -> asio::awaitable<void> {
    {
      std::lock_guard lock(state->mutex);
      // Recorded before the drain, so a lane shows up while it is still open.
      state->lanes.push_back({kind, direct});
    }
    co_await drain(std::move(lane));
  };
}

std::vector<OpenedLane> TwoPathHost::lanes() const {
  std::lock_guard lock(state_->mutex);
  return state_->lanes;
}

void TwoPathHost::lose_direct_path() {
  // Moved first, so the relay's loop carries on at its next tick without waiting for the direct
  // lane to be seen as ended.
  state_->switch_media(false);
  direct_->set_silent(true);
  direct_->quic().abandon_all();
}

bool TwoPathHost::wait_for_media_on(bool direct, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  // Tests the present state under the lock: a switch made before the call counts at once, while
  // one already reversed when the waiter wakes does not. False means that the limit passed.
  return state_->changed.wait_for(lock, limit, [&] { return state_->direct_media == direct; });
}

std::vector<SentFrame> TwoPathHost::sent() const {
  // The caller gets a copy made under the lock, which later frames do not change.
  std::lock_guard lock(state_->mutex);
  return state_->sent;
}

std::vector<PathSwitch> TwoPathHost::switches() const {
  std::lock_guard lock(state_->mutex);
  return state_->switches;
}

std::vector<std::string> TwoPathHost::direct_endings() const {
  std::lock_guard lock(state_->mutex);
  return state_->endings;
}

}  // namespace tavren::testing
