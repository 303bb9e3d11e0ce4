#include "media/session/session_loop.hpp"

#include <cassert>
#include <optional>

#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "media/session/direct_path_handling.hpp"
#include "quic/endpoint.hpp"
#include "session/host_messages.hpp"

namespace tavren::media {
namespace {

using Client = protocol::ClientToMediaHost;

// Items the loop handles before it lets the runtime's other tasks run.
constexpr int kLoopBudget = 64;

using Message = protocol::MediaHostToClient;

// Sends RequestKeyframe, counts it and logs it.
asio::awaitable<void> ask_for_keyframe(MediaSessionState& s, const KeyframeAsk& ask) {
  const Client message{Client::RequestKeyframe{}};
  co_await send_to_host(s, message);
  request_keyframe(ask.reason, ask.monitor, ask.codec, s.admission.count_ask());
}

asio::awaitable<void> send_link_report(MediaSessionState& s) {
  LinkReportFigures figures;
  figures.video_bytes = s.admission.video_bytes();
  figures.decoder_stalls = s.admission.decoder_stalls();
  figures.smallest_drift = s.admission.take_smallest_drift();
  figures.audio = s.audio ? &*s.audio : nullptr;
  co_await s.reporter.send(s.sending, s.now(), figures);
}

StatisticsFigures statistics_figures(const MediaSessionState& s) {
  StatisticsFigures figures;
  figures.frames_decoded = s.admission.counters().frames_decoded;
  figures.video_bytes = s.admission.video_bytes();
  figures.decoder_stalls = s.admission.decoder_stalls();
  figures.rung = s.admission.last_rung();
  figures.drift_ms = s.admission.latest_drift().value_or(0);
  if (s.audio) {
    figures.jitter = s.audio->jitter().counters();
    figures.audio_held_ms = s.audio->jitter().buffered() * 20;
  }
  figures.echo_rtt_ms = s.echo.rtt_ms();
  figures.channel_waiting = s.channel->waiting();
  figures.decode_waiting = s.decode_queue->waiting();
  const auto& slot = s.reporter.link().slot;
  figures.connection = slot ? slot->connection() : nullptr;
  return figures;
}

// A video packet: through the checks to the decode thread, then the asks it called for,
// the statistics line and the link report that fall due with it.
asio::awaitable<void> on_video(MediaSessionState& s, protocol::EncodedPacket& packet) {
  auto passing = s.admission.pass(packet, *s.decode_queue);
  const VideoPassage passage = co_await std::move(passing);
  for (const KeyframeAsk& ask : passage.asks)
    co_await ask_for_keyframe(s, ask);
  if (passage.decoder_gone) {
    s.end = Lost{};
    co_return;
  }
  if (!passage.queued) co_return;
  s.statistics.maybe_log(s.now(), statistics_figures(s));
  if (s.reporter.on_video_packet()) co_await send_link_report(s);
  // Client audio: neither caller gives the session an audio source to send.
}

asio::awaitable<void> on_tick(MediaSessionState& s) {
  if (auto ask = s.admission.on_tick(s.awaiting_keyframe->load() != 0)) {
    co_await ask_for_keyframe(s, *ask);
  }
  auto checking = check_direct_path(s);
  co_await std::move(checking);
  const auto now = s.now();
  if (const std::optional<uint64_t> token = s.echo.due(now)) {
    const Client echo{Client::Echo{*token}};
    if (co_await send_to_host(s, echo)) s.echo.sent(*token, now);
  }
  if (s.reporter.tick_report_due()) co_await send_link_report(s);
}

asio::awaitable<void> on_feedback(MediaSessionState& s, const DecodeFeedback& feedback) {
  if (auto ask = s.admission.on_feedback(feedback)) co_await ask_for_keyframe(s, *ask);
}

asio::awaitable<void> on_host_message(MediaSessionState& s, Message& message) {
  if (auto* video = std::get_if<Message::Packet>(&message.message)) {
    co_await on_video(s, video->packet);
  } else {
    handle_host_message(s, message);
  }
}

// The window command's host message; nothing for typing, which has a lane of its own.
std::optional<Client> host_message_for(const SessionCommand& command) {
  return std::visit(
      [](const auto& c) -> std::optional<Client> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, RenderTarget>) {
          return Client{Client::RenderTarget{c.width, c.height, c.monitor}};
        } else if constexpr (std::is_same_v<T, AudioEnabled>) {
          return Client{Client::AudioEnabled{c.enabled}};
        } else if constexpr (std::is_same_v<T, FrameRateCap>) {
          return Client{Client::FrameRateCap{c.fps}};
        } else if constexpr (std::is_same_v<T, FullResolution>) {
          return Client{Client::FullResolution{c.enabled}};
        } else {
          return std::nullopt;
        }
      },
      command);
}

asio::awaitable<void> on_command(MediaSessionState& s, SessionCommand& command) {
  if (auto* typing = std::get_if<TypeClipboard>(&command)) {
    type_clipboard(s, std::move(typing->text));
    co_return;
  }
  if (const std::optional<Client> message = host_message_for(command)) {
    co_await send_to_host(s, *message);
  }
}

// One turn: the first ready source in fixed order. False when nothing was ready.
asio::awaitable<bool> poll_once(MediaSessionState& s) {
  if (s.tick.take()) {
    co_await on_tick(s);
    co_return true;
  }
  if (auto feedback = s.feedback->try_receive()) {
    co_await on_feedback(s, *feedback);
    co_return true;
  }
  if (s.recipe.commands) {
    if (auto command = s.recipe.commands->try_receive()) {
      co_await on_command(s, *command);
      co_return true;
    }
  }
  if (input_lane_finished(s.lanes)) {
    s.lanes.input.reset();
    s.end = WindowClosed{};
    co_return true;
  }
  // Held only while input has no lane of its own.
  if (s.recipe.input) {
    if (auto event = s.recipe.input->try_receive()) {
      const Client input{Client::Input{*event}};
      co_await send_to_host(s, input);
      co_return true;
    }
    if (s.recipe.input->closed()) {
      s.end = WindowClosed{};
      co_return true;
    }
  }
  if (co_await poll_direct_path(s)) co_return true;
  if (auto message = s.channel->try_receive()) {
    co_await on_host_message(s, *message);
    co_return true;
  }
  if (s.channel->closed()) {
    s.end = Lost{};
    co_return true;
  }
  co_return false;
}

}  // namespace

asio::awaitable<bool> send_to_host(MediaSessionState& s, const Client& message) {
  const Status sent = co_await session::send_framed_message(s.sending, message);
  co_return sent.ok();
}

bool ran_out_of_memory(const MediaSessionState& s) {
  return s.decode_out_of_memory->load() || (s.channel && s.channel->sender_out_of_memory());
}

asio::awaitable<void> run_session_loop(MediaSessionState& s) {
  int budget = kLoopBudget;
  while (!s.end && !ran_out_of_memory(s)) {
    // The session's state, its connection and their streams belong to the connection's
    // strand; a resumption anywhere else is the race that once stalled the stream.
    assert(s.path.endpoint->strand().running_in_this_thread());
    s.wake->clear();
    if (co_await poll_once(s)) {
      if (--budget == 0) {
        budget = kLoopBudget;
        co_await asio::post(s.executor, asio::use_awaitable);
      }
      continue;
    }
    budget = kLoopBudget;
    co_await s.wake->wait();
  }
}

}  // namespace tavren::media
