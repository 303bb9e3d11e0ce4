#pragma once

// One running media session: its opening, its loop and its end, with the collaborators it
// owns. Lives in the session's task alone, on the strand of its connection; other tasks
// and threads reach it through the channel, the queues and the cells its parts hold.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "env/repeat_limiter.hpp"
#include "media/audio/audio_reception.hpp"
#include "media/session/decode_worker.hpp"
#include "media/session/echo_probe.hpp"
#include "media/session/host_message_channel.hpp"
#include "media/session/link_reporter.hpp"
#include "media/session/run_media_session.hpp"
#include "media/session/session_lanes.hpp"
#include "media/session/session_opening.hpp"
#include "media/session/session_tasks.hpp"
#include "media/session/session_tick.hpp"
#include "media/session/statistics_window.hpp"
#include "media/session/video_admission.hpp"
#include "platform/cross_thread_signal.hpp"
#include "session/direct_path/direct_path.hpp"

namespace tavren::media {

// How a session ends when memory ran out in any part of it.
Error session_out_of_memory();

class MediaSession {
 public:
  MediaSession(asio::any_io_executor executor, session::MediaPath path, JoinTicket ticket,
               SessionRecipe recipe);
  MediaSession(const MediaSession&) = delete;
  MediaSession& operator=(const MediaSession&) = delete;

  // From the Join to the report. Fails before the loop starts; once the loop runs, the
  // session ends with a report unless a part of it ran out of memory.
  asio::awaitable<Result<SessionReport>> run();
  // What the session started, stopped after it failed at any point; what never started is
  // passed over.
  asio::awaitable<void> release_after_failure();

 private:
  // The lines a host can make the session repeat at will, each held to a trickle.
  struct HostRepeatedLines {
    log::RepeatLimiter display_changed;
    log::RepeatLimiter malformed_cursor;
    log::RepeatLimiter stray_clipboard;
  };

  SessionClock::time_point now() const { return recipe_.tuning.now(); }

  // The opening (media_session.cpp).
  Status take_grants(Accepted& accepted, const protocol::Join& join);
  void take_screens(std::vector<protocol::MonitorInfo> listed, uint16_t asked);
  Status start_media();
  asio::awaitable<SessionReport> end();
  SessionReport report(size_t channel_peak);

  // The loop (session_loop.cpp).
  asio::awaitable<void> run_loop();
  asio::awaitable<bool> poll_once();
  asio::awaitable<bool> poll_window();
  asio::awaitable<void> on_tick();
  asio::awaitable<void> on_feedback(const DecodeFeedback& feedback);
  asio::awaitable<void> on_command(SessionCommand& command);
  asio::awaitable<void> on_host_message(protocol::MediaHostToClient& message);
  asio::awaitable<void> on_video(protocol::EncodedPacket& packet);
  asio::awaitable<void> ask_for_keyframe(const KeyframeAsk& ask);
  asio::awaitable<void> send_link_report();
  StatisticsFigures statistics_figures() const;
  // On the current media sending side; a failed send shows up later as a lost path.
  asio::awaitable<bool> send_to_host(const protocol::ClientToMediaHost& message);
  // The decode thread or a stream reader ran out of memory: the session ends with an error.
  bool ran_out_of_memory() const;

  // The host's messages other than video (host_message_handling.cpp); a payload may be
  // taken over.
  void handle_host_message(protocol::MediaHostToClient& message);
  void on_echo_reply(uint64_t token);
  void on_cursor_shape(const protocol::MediaHostToClient::CursorShape& shape);
  void on_display_changed(const protocol::MediaHostToClient::HostDisplayChanged& changed);
  void on_stray_clipboard();

  // The direct path's moves (direct_path_handling.cpp).
  void open_direct_path(const std::vector<protocol::Candidate>& host_candidates);
  // The direct path's first ready result; false when none was ready.
  asio::awaitable<bool> poll_direct_path();
  // Every tick: the direct connection's liveness, or a redial when one is due.
  asio::awaitable<void> check_direct_path();
  asio::awaitable<void> move_to_direct(session::DirectAttach attached);
  asio::awaitable<void> fall_back_to_relay(const std::string& why);
  void rebind_link(std::shared_ptr<quic::Connection> connection);
  void log_direct_totals() const;

  asio::any_io_executor executor_;
  session::MediaPath path_;
  JoinTicket ticket_;
  SessionRecipe recipe_;
  quic::Stream sending_;  // the current media sending side
  // From the host's acceptance.
  std::vector<protocol::Candidate> host_candidates_;
  bool datagram_video_ = false;
  bool datagram_audio_ = false;
  std::optional<SessionEnd> end_;

  // Wakes the loop: any queue it reads got something or closed, or the tick beat.
  std::shared_ptr<platform::CrossThreadSignal> wake_;
  SessionTick tick_;
  std::shared_ptr<HostMessageChannel> channel_;
  HostFeeds feeds_;
  std::optional<AudioReception> audio_;
  SessionLanes lanes_;
  VideoAdmission admission_;
  StatisticsWindow statistics_;
  LinkReporter reporter_;
  EchoProbe echo_;
  HostRepeatedLines host_lines_;
  session::DirectPath direct_;
  // Last, so that it is the first to go: a session torn down unfinished ends its decode
  // thread before anything else.
  DecodeWorker decode_;
};

}  // namespace tavren::media
