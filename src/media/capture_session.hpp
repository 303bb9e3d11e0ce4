#pragma once

// What a capture hands the media session: its choices, audio parts, where the pictures
// go, and the optional input queue. Shared by the capture run and connect_session.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "media/audio/audio_parts.hpp"
#include "media/clipboard/clipboard.hpp"
#include "media/decode/avcodec_decoder.hpp"
#include "media/decode/capture_results.hpp"
#include "media/session_cutoff.hpp"
#include "media/unbounded_queue.hpp"
#include "protocol/codec.hpp"
#include "protocol/control/session_grant.hpp"
#include "protocol/media/input_event.hpp"

namespace tavren::media {

struct CaptureChoices {
  uint16_t screens = 1;  // at most 4
  bool ten_bit = false;
  bool reduce_color = false;
  bool full_resolution = true;
};

// The output path and what the capture sinks share with the run.
struct CaptureTarget {
  std::filesystem::path out_path;
  std::shared_ptr<CaptureResults> results = std::make_shared<CaptureResults>();
};

struct CaptureSessionInputs {
  protocol::SessionGrant grant;
  CaptureChoices choices;
  AudioParts parts;
  std::vector<protocol::CodecSupport> codecs;  // offered to the host, in order of preference
  CaptureTarget target;
  std::optional<UnboundedQueue<protocol::InputEvent>::Receiver> input;
  std::unique_ptr<Clipboard> clipboard;  // none: the clipboard is off
  AvcodecDecoderOpener platform_decoders = no_avcodec_decoder();
  // How the capture ends a session that does not close when its input queue does.
  std::shared_ptr<SessionCutoff> cutoff = std::make_shared<SessionCutoff>();
};

// A media session that ran to its normal end.
struct CaptureSummary {
  uint64_t packets_ok = 0;
};

}  // namespace tavren::media
