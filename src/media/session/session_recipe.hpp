#pragma once

// What a viewer hands one media session besides the grant and the opened path: the Join's
// choices, where the pictures, the sound and the host's cursor go, the window's queues, and
// the knobs tests turn.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "media/audio/audio_parts.hpp"
#include "media/clipboard/clipboard.hpp"
#include "media/decode/avcodec_decoder.hpp"
#include "media/decode/frame_arrivals.hpp"
#include "media/decode/frame_sink.hpp"
#include "media/lanes/clipboard_lane.hpp"
#include "media/lanes/typing_lane.hpp"
#include "media/session/host_cursor_sink.hpp"
#include "media/session/host_layout_cell.hpp"
#include "media/session/host_message_channel.hpp"
#include "media/session/link_stats_handle.hpp"
#include "media/session/session_cutoff.hpp"
#include "media/session/session_tick.hpp"
#include "media/session/video_admission.hpp"
#include "media/window_queues/session_queues.hpp"
#include "protocol/codec.hpp"
#include "protocol/frame.hpp"
#include "protocol/media/media_records.hpp"
#include "session/direct_path/punch_task.hpp"
#include "session/direct_path/round_trip_reading.hpp"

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
  // Handed the channel once it is made, so that a test can watch what it holds.
  std::function<void(std::shared_ptr<const HostMessageChannel>)> host_channel_observer;
  // How long a video packet waits for room in the decode queue before it is dropped.
  std::chrono::milliseconds decode_stall_limit = kDecodeStallLimit;
  // The clock of keyframe asks, echoes and statistics windows.
  SessionNow now = platform::monotonic_now;
  // The loop's beat: keyframe asks again, echoes, link reports and the direct path's checks.
  std::chrono::milliseconds tick = kSessionTick;
  // How long the end waits for the stream reader, and for the lanes' tasks.
  std::chrono::milliseconds reader_grace{2000};
  // The punch's and the redials' clock and handshake limit.
  session::PunchTiming punch;
  // The round trips the direct path's move compares.
  session::RoundTripReading round_trip = session::measured_round_trip;
  // How often the clipboard lane looks at the local clipboard.
  std::chrono::milliseconds clipboard_poll = kClipboardPollPeriod;
  // How long a request to type the clipboard waits for the host's answer.
  std::chrono::milliseconds typing_reply_wait = kTypeReplyWait;
  // The link reports' connection figures; none: read from the connection media runs on.
  ConnectionFiguresReader link_figures;
};

// The one record a session starts from; the session owns all of it. A record of parts
// handed across the session's boundary, so its fields are public and many.
struct SessionRecipe {
  // How the pictures are shown; without one they are decoded and dropped.
  std::unique_ptr<FrameSink> frame_sink;
  // Told when each video packet was read off a stream, for the window's latency figure.
  std::shared_ptr<FrameArrivals> arrivals;
  // What the Join asks for.
  SessionOptions options;
  std::vector<CodecSupport> codecs;  // offered to the host, in order of preference
  // Opens the H.264 and HEVC decoders on the decode thread; none by default.
  AvcodecDecoderOpener platform_decoders = no_avcodec_decoder();
  bool p2p_media = true;  // media may move to a direct path the session finds
  // Without a decoder and a sink, audio is dropped.
  AudioParts audio;
  // The window's input, which goes on a lane of its own when the connection takes one and
  // on the media stream otherwise; its closing ends the session.
  std::optional<InputEventQueue::Receiver> input;
  // The window's commands; without them the session simply gets none.
  std::optional<SessionCommandQueue::Receiver> commands;
  // The local clipboard, kept in step with the host's as far as the host grants; without
  // it, or without a connection for its lane, the clipboard is off.
  std::unique_ptr<Clipboard> clipboard;
  std::shared_ptr<HostCursorSink> cursor;
  std::shared_ptr<HostLayoutCell> host_layout = std::make_shared<HostLayoutCell>();
  // The link statistics' record and observer, attached to the connection once it is open.
  LinkStatsOptions link;
  // Told the connection once it is open, so that its holder can close it from outside.
  std::shared_ptr<SessionCutoff> cutoff;
  SessionTuning tuning;
};

}  // namespace tavren::media
