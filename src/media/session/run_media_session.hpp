#pragma once

// One media session with one media host over an open media path: the opening exchange,
// the loop that feeds the decode thread and carries the window's commands and input to
// the host, and the end that says goodbye and reports.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "media/audio/audio_parts.hpp"
#include "media/clipboard/clipboard.hpp"
#include "media/decode/avcodec_decoder.hpp"
#include "media/decode/frame_arrivals.hpp"
#include "media/direct_path_names.hpp"
#include "media/lanes/clipboard_lane.hpp"
#include "media/lanes/typing_lane.hpp"
#include "media/session/decode_thread.hpp"
#include "media/session/direct_path_summary.hpp"
#include "media/session/host_cursor_sink.hpp"
#include "media/session/host_layout_cell.hpp"
#include "media/session/host_message_channel.hpp"
#include "media/session/link_stats_handle.hpp"
#include "media/session/round_trip_reading.hpp"
#include "media/session/session_counters.hpp"
#include "media/session/session_tick.hpp"
#include "media/session/video_admission.hpp"
#include "media/session_command.hpp"
#include "media/session_end.hpp"
#include "media/session_queues.hpp"
#include "platform/error.hpp"
#include "platform/unbounded_queue.hpp"
#include "protocol/codec.hpp"
#include "protocol/frame.hpp"
#include "protocol/media/input_event.hpp"
#include "protocol/media/media_host_messages.hpp"
#include "session/media_path.hpp"

namespace tavren::media {

using protocol::CodecSupport;

// The caller's choices for one attempt, as the Join carries them.
struct SessionOptions {
  std::optional<protocol::PixelSize> display_size;
  std::optional<protocol::PixelSize> client_size;
  std::optional<uint32_t> max_fps;
  bool ten_bit = false;
  uint16_t max_monitors = 1;
  bool reduce_color = false;
  std::optional<uint32_t> reserved_cap;  // always absent
  bool reserved_flag = true;             // always true
  bool full_resolution = true;
};

// Knobs the viewer leaves alone; tests and benchmarks turn them.
struct SessionTuning {
  // What the stream readers may hold ahead of the loop; at least two of the largest frames,
  // so a frame at the bound never waits for the loop to empty the channel completely.
  size_t host_channel_bytes = 2 * size_t{protocol::kMediaStreamFrameBound};
  // And how many messages, however small: each costs its slot in memory.
  size_t host_channel_messages = kHostChannelMessages;
  // The clock of keyframe asks, echoes and statistics windows.
  SessionNow now = platform::monotonic_now;
  // The loop's beat: keyframe asks again, echoes, link reports and the direct path's checks.
  std::chrono::milliseconds tick = kSessionTick;
  // How long the end waits for the stream reader, and for the lanes' tasks.
  std::chrono::milliseconds reader_grace{2000};
  // The punch's and the redials' clock and handshake limit.
  PunchTiming punch;
  // The round trips the direct path's move compares.
  RoundTripReading round_trip = measured_round_trip;
  // How often the clipboard lane looks at the local clipboard.
  std::chrono::milliseconds clipboard_poll = kClipboardPollPeriod;
  // How long a request to type the clipboard waits for the host's answer.
  std::chrono::milliseconds typing_reply_wait = kTypeReplyWait;
};

// Everything the session runs with; it owns all of it from the start.
struct MediaSessionStart {
  // The endpoint, the connection, the media stream, the datagram handle (`datagrams`,
  // absent when the connection takes no datagrams on this route), the direct-path inputs
  // and the relay's NAT check.
  session::MediaPath path;
  // Built over the path's connection when absent.
  std::optional<LinkStatsHandle> link_stats;
  protocol::SessionId session;
  std::string media_token;
  SessionOptions options;
  std::vector<CodecSupport> codecs;  // in order of preference
  // Without a decoder and a sink, audio is dropped.
  AudioParts audio;
  // The window's input, which goes on a lane of its own when the connection takes one and
  // on the media stream otherwise; its closing ends the session.
  std::optional<InputEventQueue::Receiver> input;
  // The local clipboard, kept in step with the host's as far as the host grants; without
  // it, or without a connection for its lane, the clipboard is off.
  std::unique_ptr<Clipboard> clipboard;
  // The window's commands; without them the session simply gets none.
  std::optional<SessionCommandQueue::Receiver> commands;
  std::shared_ptr<HostCursorSink> cursor;
  std::shared_ptr<HostLayoutCell> host_layout;
  // The decode thread's consumer: the window sink or the capture sink.
  std::unique_ptr<FrameSink> frame_sink;
  // Told when each video packet was read off a stream; none: not told.
  std::shared_ptr<FrameArrivals> arrivals;
  // Opens the H.264 and HEVC decoders on the decode thread; none by default.
  AvcodecDecoderOpener platform_decoders = no_avcodec_decoder();
  // Whether media may move to a direct path the session finds.
  bool p2p_media = true;
  SessionTuning tuning;
};

struct SessionReport {
  SessionEnd end = Lost{};
  std::vector<protocol::MonitorInfo> host_monitors;
  std::vector<protocol::Candidate> host_candidates;
  // Video packets per monitor, in order of first appearance.
  std::vector<std::pair<uint16_t, uint64_t>> monitor_packets;
  // The rungs of the latest video packets that passed the timestamp check, oldest first
  // (at most 256).
  std::vector<uint64_t> rungs;
  SessionCounters counters;
  // Round trips measured by echoes while media ran on the relay, oldest first (at most 32).
  std::vector<uint32_t> relay_rtt_ms;
  uint32_t echo_rtt_ms = 0;
  uint64_t stream_messages = 0;  // messages the first media stream delivered
  // The most the host-message channel held at once.
  size_t host_channel_peak_bytes = 0;
  DirectPathSummary direct;
};

// Safe from any executor: it runs on the strand of the path's endpoint, and its caller
// resumes on its own executor with the report. Fails before the loop
// starts; once the loop runs, every session ends with a report. Make the awaitable in a
// statement of its own and await it after: with g++ 12 a by-value argument inside a
// co_await expression may be destroyed twice.
asio::awaitable<Result<SessionReport>> run_media_session(MediaSessionStart start);

}  // namespace tavren::media
