#include "media/session/session_loop.hpp"

#include <algorithm>
#include <chrono>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "env/log.hpp"
#include "env/log_targets.hpp"
#include "media/link/link_report.hpp"
#include "session/host_messages.hpp"

namespace tavren::media {
namespace {

using Client = protocol::ClientToMediaHost;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

// Items the loop handles before it lets the runtime's other tasks run.
constexpr int kLoopBudget = 64;

uint64_t take(std::atomic<uint64_t>& counter) {
  return counter.exchange(0);
}

uint64_t increase(uint64_t now, uint64_t& baseline) {
  const uint64_t grown = now > baseline ? now - baseline : 0;
  baseline = now;
  return grown;
}

asio::awaitable<void> on_tick(MediaSessionState& s) {
  const bool outstanding = s.limiter.last_ask.has_value();
  if (keyframe_tick_allowed(s.limiter, s.awaiting_keyframe->load() != 0, s.now())) {
    co_await request_keyframe_from_host(
        s, outstanding ? KeyframeReason::Unanswered : KeyframeReason::ScreenWithoutPicture,
        std::nullopt, std::nullopt);
  }
  auto checking = check_direct_path(s);
  co_await std::move(checking);
  const auto now = s.now();
  if (!s.echo || now - s.echo->sent >= kEchoPatience) {
    s.echo.reset();
    const uint64_t token = ++s.echo_token;
    const Client echo{Client::Echo{token}};
    if (co_await send_to_host(s, echo)) s.echo = OutstandingEcho{token, now};
  }
  if (std::chrono::steady_clock::now() >= s.tick_report_after) co_await send_link_report(s);
}

asio::awaitable<void> on_feedback(MediaSessionState& s, const DecodeFeedback& feedback) {
  const bool stands_alone = intra_only(feedback.codec);
  if (feedback.awaiting_keyframe) {
    if (keyframe_ask_allowed(s.limiter, stands_alone, s.now())) {
      co_await request_keyframe_from_host(s, KeyframeReason::NoPictureYet, feedback.monitor_id,
                                          feedback.codec);
    }
  } else if (!feedback.decoded) {
    ++s.counters.decode_failures;
    if (keyframe_ask_allowed(s.limiter, stands_alone, s.now())) {
      co_await request_keyframe_from_host(s, KeyframeReason::DecodeFailed, feedback.monitor_id,
                                          feedback.codec);
    }
  } else {
    ++s.counters.frames_decoded;
    ++s.window.fps;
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
  if (std::chrono::steady_clock::now() >= s.tick.expiry()) {
    s.tick.expires_at(s.tick.expiry() + kSessionTick);
    if (s.tick.expiry() < std::chrono::steady_clock::now()) s.tick.expires_after(kSessionTick);
    co_await on_tick(s);
    co_return true;
  }
  if (auto feedback = s.feedback->try_receive()) {
    co_await on_feedback(s, *feedback);
    co_return true;
  }
  if (s.start.commands) {
    if (auto command = s.start.commands->try_receive()) {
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
  if (s.start.input) {
    if (auto event = s.start.input->try_receive()) {
      const Client input{Client::Input{*event}};
      co_await send_to_host(s, input);
      co_return true;
    }
    if (s.start.input->closed()) {
      s.end = WindowClosed{};
      co_return true;
    }
  }
  if (co_await poll_direct_path(s)) co_return true;
  if (auto message = s.channel->try_receive()) {
    co_await handle_host_message(s, *message);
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

asio::awaitable<void> request_keyframe_from_host(MediaSessionState& s, KeyframeReason reason,
                                                 std::optional<uint16_t> monitor,
                                                 std::optional<protocol::VideoCodec> codec) {
  const Client ask{Client::RequestKeyframe{}};
  co_await send_to_host(s, ask);
  ++s.counters.asked_total;
  request_keyframe(reason, monitor, codec, s.counters.asked_total);
}

asio::awaitable<void> send_link_report(MediaSessionState& s) {
  const auto now = s.now();
  protocol::LinkReport report =
      sample_link(s.link, s.sampler, s.previous_fec, s.datagram_video, s.link_state.video_bytes(),
                  s.link_state.since_last_report(now));
  const JitterCounters jitter = s.audio ? s.audio->jitter().counters() : JitterCounters{};
  const uint8_t audio_loss = audio_loss_percent(s.audio_loss, jitter);
  add_session_figures(report, audio_loss, s.link_decoder_stalls, s.smallest_drift);
  if (s.datagram_audio && s.audio && s.link.stats) {
    const uint64_t held = s.audio->jitter().buffered() * 20;
    s.link.stats->update([&](LinkStatsRecord& record) {
      record.audio = AudioFigures{static_cast<uint32_t>(std::min<uint64_t>(held, UINT32_MAX)),
                                  audio_loss, jitter.concealed, jitter.resyncs, jitter.late};
    });
  }
  s.link_state.start_period(now);
  const LinkVerdict verdict = judge_link(s.link_state.classifier, report);
  LinkBurstFigures bursts;
  if (s.link.stats) {
    s.link.stats->update([&](LinkStatsRecord& record) {
      record.loss_fraction = report.loss;
      record.rate_kbps = report.goodput_kbps;
      record.rtt_ms = report.rtt_ms;
      record.rtt_floor_ms = verdict.rtt_floor_ms;
      record.link_class = stored_link_class(verdict.link_class);
    });
    const FecStats fec = read_link_stats(*s.link.stats).fec;
    bursts.shards_missing = fec.shards_missing;
    bursts.burst_max = fec.longest_run;
    if (fec.bursts > 0) {
      bursts.burst_mean = static_cast<double>(fec.burst_total) / static_cast<double>(fec.bursts);
    }
  }
  log_link_report(verdict, report, bursts);
  co_await write_link_report(s.sending, report);
}

void maybe_log_statistics(MediaSessionState& s) {
  const auto now = s.now();
  const auto length = now - s.window.start;
  if (length < std::chrono::seconds(1)) return;
  const double seconds = std::chrono::duration<double>(length).count();
  const double mbit_s = static_cast<double>(s.window.video_bytes) * 8.0 / 1e6 / seconds;
  const JitterCounters jitter = s.audio ? s.audio->jitter().counters() : JitterCounters{};
  const uint64_t held = s.audio ? s.audio->jitter().buffered() * 20 : 0;
  DatagramCounters& counters = *s.datagram_counters;
  const uint64_t frames_gone = take(counters.frames_gone);
  uint64_t dg_rx = 0, udp_rx = 0;
  if (auto connection = s.link.slot ? s.link.slot->connection() : nullptr) {
    const quic::ConnectionStats stats = connection->stats();
    dg_rx = increase(stats.datagram_frames_rx, s.window.dg_rx);
    udp_rx = increase(stats.udp_rx_datagrams, s.window.udp_rx);
  }
  const uint64_t shards_missing = increase(counters.shards_missing.load(), s.window.shards_missing);
  const uint64_t shards_expected =
      increase(counters.shards_expected.load(), s.window.shards_expected);
  TAVREN_LOG_INFO(
      log::kMediaPipelineTarget, "client video: decoded per second",
      {{"fps", s.window.fps},
       {"mbit_s", fmt::format("{:.1f}", mbit_s)},
       {"rung", s.last_rung},
       {"drift_ms", s.latest_drift.value_or(0)},
       {"dec_stalls", s.window.dec_stalls},
       {"audio_held_ms", static_cast<uint32_t>(std::min<uint64_t>(held, UINT32_MAX))},
       {"audio_concealed", jitter.concealed},
       {"audio_late", jitter.late},
       {"audio_resyncs", jitter.resyncs},
       {"echo_rtt_ms", s.echo_rtt_ms},
       {"shards_rx", take(counters.shards_rx)},
       {"frames_done", take(counters.frames_done)},
       {"frames_gone", frames_gone},
       {"frames_missing", increase(counters.frames_missing.load(), s.window.frames_missing)},
       {"frames_lost", increase(counters.frames_lost.load(), s.window.frames_lost)},
       {"shard_late", increase(counters.shard_late.load(), s.window.shard_late)},
       {"shard_loss", fmt::format("{}/{}", shards_missing, shards_expected)},
       {"msgq", s.channel->waiting()},
       {"decq", s.decode_queue->waiting()},
       {"dg_rx", dg_rx},
       {"udp_rx", udp_rx}});
  s.window.dec_stalls = 0;
  s.window.fps = 0;
  s.window.video_bytes = 0;
  s.window.start = now;
}

bool ran_out_of_memory(const MediaSessionState& s) {
  return s.decode_out_of_memory->load() || (s.channel && s.channel->sender_out_of_memory());
}

asio::awaitable<void> run_session_loop(MediaSessionState& s) {
  using namespace asio::experimental::awaitable_operators;
  int budget = kLoopBudget;
  while (!s.end && !ran_out_of_memory(s)) {
    s.wake->clear();
    if (co_await poll_once(s)) {
      if (--budget == 0) {
        budget = kLoopBudget;
        co_await asio::post(s.executor, asio::use_awaitable);
      }
      continue;
    }
    budget = kLoopBudget;
    auto woken = s.wake->wait() || s.tick.async_wait(asio::use_awaitable);
    co_await std::move(woken);
  }
}

}  // namespace tavren::media
