#include <cassert>
#include <optional>

#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "media/session/media_session.hpp"
#include "quic/endpoint.hpp"
#include "session/host_messages.hpp"

// The session's loop: one ready source per turn, and the handlers of the window's commands,
// the decode thread's feedback, the tick and the host's video.

namespace tavren::media {
namespace {

using Client = protocol::ClientToMediaHost;
using Message = protocol::MediaHostToClient;

// Items the loop handles before it lets the runtime's other tasks run.
constexpr int kLoopBudget = 64;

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

}  // namespace

// Sends RequestKeyframe, counts it and logs it.
asio::awaitable<void> MediaSession::ask_for_keyframe(const KeyframeAsk& ask) {
  const Client message{Client::RequestKeyframe{}};
  co_await send_to_host(message);
  request_keyframe(ask.reason, ask.monitor, ask.codec, admission_.count_ask());
}

asio::awaitable<void> MediaSession::send_link_report() {
  LinkReportFigures figures;
  figures.video_bytes = admission_.video_bytes();
  figures.decoder_stalls = admission_.decoder_stalls();
  figures.smallest_drift = admission_.take_smallest_drift();
  figures.audio = audio_ ? &*audio_ : nullptr;
  co_await reporter_.send(sending_, now(), figures);
}

StatisticsFigures MediaSession::statistics_figures() const {
  StatisticsFigures figures;
  figures.frames_decoded = admission_.counters().frames_decoded;
  figures.video_bytes = admission_.video_bytes();
  figures.decoder_stalls = admission_.decoder_stalls();
  figures.rung = admission_.last_rung();
  figures.drift_ms = admission_.latest_drift().value_or(0);
  if (audio_) {
    figures.jitter = audio_->jitter().counters();
    figures.audio_held_ms = audio_->jitter().buffered() * 20;
  }
  figures.echo_rtt_ms = echo_.rtt_ms();
  figures.channel_waiting = channel_->waiting();
  figures.decode_waiting = decode_.waiting();
  figures.connection = reporter_.connection();
  return figures;
}

// A video packet: through the checks to the decode thread, then the asks it called for,
// the statistics line and the link report that fall due with it.
asio::awaitable<void> MediaSession::on_video(protocol::EncodedPacket& packet) {
  auto passing = admission_.pass(packet, decode_.queue());
  const VideoPassage passage = co_await std::move(passing);
  for (const KeyframeAsk& ask : passage.asks)
    co_await ask_for_keyframe(ask);
  if (passage.decoder_gone) {
    end_ = Lost{};
    co_return;
  }
  if (!passage.queued) co_return;
  statistics_.maybe_log(now(), statistics_figures());
  if (reporter_.on_video_packet()) co_await send_link_report();
  // Client audio: neither caller gives the session an audio source to send.
}

asio::awaitable<void> MediaSession::on_tick() {
  if (auto ask = admission_.on_tick(decode_.awaiting_keyframe())) co_await ask_for_keyframe(*ask);
  auto checking = check_direct_path();
  co_await std::move(checking);
  const auto at = now();
  if (const std::optional<uint64_t> token = echo_.due(at)) {
    const Client echo{Client::Echo{*token}};
    if (co_await send_to_host(echo)) echo_.sent(*token, at);
  }
  if (reporter_.tick_report_due()) co_await send_link_report();
}

asio::awaitable<void> MediaSession::on_feedback(const DecodeFeedback& feedback) {
  if (auto ask = admission_.on_feedback(feedback)) co_await ask_for_keyframe(*ask);
}

asio::awaitable<void> MediaSession::on_host_message(Message& message) {
  if (auto* video = std::get_if<Message::Packet>(&message.message)) {
    co_await on_video(video->packet);
  } else {
    handle_host_message(message);
  }
}

asio::awaitable<void> MediaSession::on_command(SessionCommand& command) {
  if (auto* typing = std::get_if<TypeClipboard>(&command)) {
    lanes_.type_clipboard(std::move(typing->text));
    co_return;
  }
  if (const std::optional<Client> message = host_message_for(command)) {
    co_await send_to_host(*message);
  }
}

// The window's commands and input; true when one was handled or the window closed.
asio::awaitable<bool> MediaSession::poll_window() {
  if (recipe_.commands) {
    if (auto command = recipe_.commands->try_receive()) {
      co_await on_command(*command);
      co_return true;
    }
  }
  if (lanes_.take_input_finished()) {
    end_ = WindowClosed{};
    co_return true;
  }
  // Held only while input has no lane of its own.
  if (recipe_.input) {
    if (auto event = recipe_.input->try_receive()) {
      const Client input{Client::Input{*event}};
      co_await send_to_host(input);
      co_return true;
    }
    if (recipe_.input->closed()) {
      end_ = WindowClosed{};
      co_return true;
    }
  }
  co_return false;
}

// One turn: the first ready source in fixed order. False when nothing was ready.
asio::awaitable<bool> MediaSession::poll_once() {
  if (tick_.take()) {
    co_await on_tick();
    co_return true;
  }
  if (auto feedback = decode_.take_feedback()) {
    co_await on_feedback(*feedback);
    co_return true;
  }
  if (co_await poll_window()) co_return true;
  if (co_await poll_direct_path()) co_return true;
  if (auto message = channel_->try_receive()) {
    co_await on_host_message(*message);
    co_return true;
  }
  if (channel_->closed()) {
    end_ = Lost{};
    co_return true;
  }
  co_return false;
}

asio::awaitable<bool> MediaSession::send_to_host(const Client& message) {
  const Status sent = co_await session::send_framed_message(sending_, message);
  co_return sent.ok();
}

bool MediaSession::ran_out_of_memory() const {
  return decode_.out_of_memory() || (channel_ && channel_->sender_out_of_memory());
}

asio::awaitable<void> MediaSession::run_loop() {
  int budget = kLoopBudget;
  while (!end_ && !ran_out_of_memory()) {
    // The session's state, its connection and their streams belong to the connection's
    // strand; a resumption anywhere else is the race that once stalled the stream.
    assert(path_.endpoint->strand().running_in_this_thread());
    wake_->clear();
    if (co_await poll_once()) {
      if (--budget == 0) {
        budget = kLoopBudget;
        co_await asio::post(executor_, asio::use_awaitable);
      }
      continue;
    }
    budget = kLoopBudget;
    co_await wake_->wait();
  }
}

}  // namespace tavren::media
