#pragma once

// One way to start a media session from a grant, for the window and the capture alike:
// what they bring, the path opened for the grant and the session run over it.

#include <memory>
#include <optional>
#include <vector>

#include <asio/awaitable.hpp>

#include "media/session/run_media_session.hpp"
#include "media/session_cutoff.hpp"
#include "platform/error.hpp"
#include "protocol/control/session_grant.hpp"
#include "session/open_media_path.hpp"

namespace tavren::media {

// What a viewer hands one media session besides the grant; the session owns all of it.
struct SessionRecipe {
  // How the pictures are shown; without one they are decoded and dropped.
  std::unique_ptr<FrameSink> frame_sink;
  // Told when each video packet was read off a stream, for the window's latency figure.
  std::shared_ptr<FrameArrivals> arrivals;
  // What the Join asks for.
  SessionOptions options;
  std::vector<CodecSupport> codecs;  // offered to the host, in order of preference
  AvcodecDecoderOpener platform_decoders = no_avcodec_decoder();
  bool p2p_media = true;  // media may move to a direct path
  AudioParts audio;
  std::optional<InputEventQueue::Receiver> input;
  std::optional<SessionCommandQueue::Receiver> commands;
  std::unique_ptr<Clipboard> clipboard;  // none: the clipboard is off
  std::shared_ptr<HostCursorSink> cursor;
  std::shared_ptr<HostLayoutCell> host_layout = std::make_shared<HostLayoutCell>();
  // The link statistics' record and observer, attached to the connection once it is open.
  LinkStatsOptions link;
  // Told the connection once it is open, so that its holder can close it from outside.
  std::shared_ptr<SessionCutoff> cutoff;
};

// Opens the media path the grant names (refusing an outside-engine desktop first) and runs
// the media session over it with the recipe to its end. Everything is taken by value: a
// coroutine holds its reference parameters past the caller's temporaries.
asio::awaitable<Result<SessionReport>> open_and_run_session(
    protocol::SessionGrant grant, SessionRecipe recipe,
    session::ConnectEnvironment environment = {});

}  // namespace tavren::media
