#pragma once

// What one running media session holds between its opening, its loop and its end. Lives
// in the session's task alone; other tasks reach it through the channels and cells here.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/cancellation_signal.hpp>

#include "env/repeat_limiter.hpp"
#include "media/audio/audio_reception.hpp"
#include "media/datagram/datagram_cells.hpp"
#include "media/session/decode_queue.hpp"
#include "media/session/decode_thread.hpp"
#include "media/session/direct_path.hpp"
#include "media/session/echo_probe.hpp"
#include "media/session/host_message_channel.hpp"
#include "media/session/link_reporter.hpp"
#include "media/session/media_marks.hpp"
#include "media/session/run_media_session.hpp"
#include "media/session/session_lanes.hpp"
#include "media/session/session_tick.hpp"
#include "media/session/statistics_window.hpp"
#include "media/session/video_admission.hpp"
#include "platform/cross_thread_signal.hpp"
#include "platform/stop_at_shutdown.hpp"

namespace tavren::media {

// The lines a host can make the session repeat at will, each held to a trickle.
struct HostRepeatedLines {
  log::RepeatLimiter display_changed;
  log::RepeatLimiter malformed_cursor;
  log::RepeatLimiter stray_clipboard;
};

struct MediaSessionState {
  MediaSessionState(asio::any_io_executor executor, session::MediaPath path, JoinTicket ticket,
                    SessionRecipe recipe);
  MediaSessionState(const MediaSessionState&) = delete;
  MediaSessionState& operator=(const MediaSessionState&) = delete;
  ~MediaSessionState();
  // Closes the decode queue and waits for the thread; nothing when it is not running.
  void end_decode_thread();

  asio::any_io_executor executor;
  session::MediaPath path;
  JoinTicket ticket;
  SessionRecipe recipe;
  quic::Stream sending;  // the current media sending side

  // From the host's acceptance.
  std::vector<protocol::Candidate> host_candidates;
  bool datagram_video = false;
  bool datagram_audio = false;

  // Wakes the loop: any queue it reads got something or closed, or the tick beat.
  std::shared_ptr<platform::CrossThreadSignal> wake;
  SessionTick tick;
  std::shared_ptr<HostMessageChannel> channel;
  std::shared_ptr<DecodeQueue> decode_queue;
  std::optional<FeedbackQueue::Receiver> feedback;
  std::shared_ptr<std::atomic<uint64_t>> awaiting_keyframe =
      std::make_shared<std::atomic<uint64_t>>(0);
  // The decode thread ran out of memory.
  std::shared_ptr<std::atomic<bool>> decode_out_of_memory =
      std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<FrameSink> frame_sink;
  std::thread decode_thread;
  // Ends the decode thread if the runtime goes first: the thread uses the runtime's signals.
  platform::StopAtShutdown decode_thread_stop;
  std::shared_ptr<platform::CrossThreadSignal> decode_done;
  std::shared_ptr<StreamPtsMark> stream_pts = std::make_shared<StreamPtsMark>();
  std::shared_ptr<DatagramFrameMark> frame_mark = std::make_shared<DatagramFrameMark>();
  std::shared_ptr<DatagramCounters> datagram_counters = std::make_shared<DatagramCounters>();
  std::shared_ptr<StreamMessageCount> stream_messages = std::make_shared<StreamMessageCount>(0);
  std::shared_ptr<platform::CrossThreadSignal> reader_done;
  std::shared_ptr<asio::cancellation_signal> datagram_task;
  std::optional<AudioReception> audio;
  SessionLanes lanes;

  // The loop's collaborators.
  std::optional<SessionEnd> end;
  VideoAdmission admission;
  StatisticsWindow statistics;
  LinkReporter reporter;
  EchoProbe echo;
  HostRepeatedLines host_lines;
  DirectPath direct;

  SessionClock::time_point now() const { return recipe.tuning.now(); }
};

}  // namespace tavren::media
