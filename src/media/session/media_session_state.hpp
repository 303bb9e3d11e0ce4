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
#include <asio/steady_timer.hpp>

#include "env/repeat_limiter.hpp"
#include "media/audio/audio_reception.hpp"
#include "media/datagram/datagram_cells.hpp"
#include "media/link/link_report_state.hpp"
#include "media/session/decode_queue.hpp"
#include "media/session/decode_thread.hpp"
#include "media/session/direct_path_handling.hpp"
#include "media/session/host_message_channel.hpp"
#include "media/session/link_sampling.hpp"
#include "media/session/media_marks.hpp"
#include "media/session/run_media_session.hpp"
#include "media/session/session_lanes.hpp"
#include "media/session/video_admission.hpp"
#include "media/session/wake_signal.hpp"

namespace tavren::media {

inline constexpr std::chrono::milliseconds kSessionTick{250};
inline constexpr std::chrono::milliseconds kDecodeStallLimit{250};
inline constexpr std::chrono::seconds kEchoPatience{5};

struct OutstandingEcho {
  uint64_t token = 0;
  SessionClock::time_point sent;
};

// The statistics line's window and its baselines.
struct StatisticsWindow {
  SessionClock::time_point start;
  uint64_t fps = 0;
  uint64_t video_bytes = 0;
  uint32_t dec_stalls = 0;
  uint64_t frames_missing = 0;
  uint64_t frames_lost = 0;
  uint64_t shard_late = 0;
  uint64_t shards_missing = 0;
  uint64_t shards_expected = 0;
  uint64_t dg_rx = 0;
  uint64_t udp_rx = 0;
};

// The lines a host can make the session repeat at will, each held to a trickle.
struct HostRepeatedLines {
  log::RepeatLimiter display_changed;
  log::RepeatLimiter malformed_cursor;
  log::RepeatLimiter stray_clipboard;
};

struct MediaSessionState {
  MediaSessionState(asio::any_io_executor executor, MediaSessionStart start);

  asio::any_io_executor executor;
  MediaSessionStart start;
  LinkStatsHandle link;
  quic::Stream sending;  // the current media sending side

  // From the host's acceptance: the screens taken, and those listed past what was asked.
  std::vector<protocol::MonitorInfo> monitors;
  std::vector<uint16_t> refused_screens;  // sorted
  std::vector<protocol::Candidate> host_candidates;
  bool datagram_video = false;
  bool datagram_audio = false;

  // Wakes the loop: any queue it reads got something or closed.
  std::shared_ptr<WakeSignal> wake;
  asio::steady_timer tick;
  // A report sent for the video packets puts the tick's own report off until then; the tick
  // itself keeps its pace, since echoes, keyframe asks and the direct path hang on it.
  std::chrono::steady_clock::time_point tick_report_after{};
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
  std::shared_ptr<WakeSignal> decode_done;
  std::shared_ptr<StreamPtsMark> stream_pts = std::make_shared<StreamPtsMark>();
  std::shared_ptr<DatagramFrameMark> frame_mark = std::make_shared<DatagramFrameMark>();
  std::shared_ptr<DatagramCounters> datagram_counters = std::make_shared<DatagramCounters>();
  std::shared_ptr<StreamMessageCount> stream_messages = std::make_shared<StreamMessageCount>(0);
  std::shared_ptr<WakeSignal> reader_done;
  std::shared_ptr<asio::cancellation_signal> datagram_task;
  std::optional<AudioReception> audio;
  SessionLanes lanes;
  // Video comes by datagram: the FEC receiver's abandoned frames count as lost pictures.
  std::shared_ptr<LinkStats> datagram_video_stats;

  // The loop.
  std::optional<SessionEnd> end;
  KeyframeLimiter limiter;
  MonitorPtsMarks marks;
  SessionCounters counters;
  uint64_t echo_token = 0;
  std::optional<OutstandingEcho> echo;
  uint32_t echo_rtt_ms = 0;
  StatisticsWindow window;
  std::optional<std::pair<SessionClock::time_point, uint64_t>> drift_base;
  std::optional<int64_t> latest_drift;
  std::optional<int64_t> smallest_drift;
  uint64_t last_rung = 0;
  std::vector<std::pair<uint16_t, uint64_t>> monitor_packets;
  std::vector<uint64_t> rungs;
  uint64_t abandoned_seen = 0;
  uint64_t frames_missing_seen = 0;
  bool warned_unadvertised = false;
  bool warned_decoder_stall = false;
  HostRepeatedLines host_lines;
  uint32_t link_decoder_stalls = 0;  // since the last link report
  LinkReportState link_state;
  LinkReportSchedule link_schedule;
  LinkSampler sampler;
  FecStats previous_fec;
  AudioLossWindow audio_loss;
  DirectPathLoop direct;

  SessionClock::time_point now() const { return start.tuning.now(); }
};

}  // namespace tavren::media
