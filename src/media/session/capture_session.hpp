#pragma once

// What a capture hands the media session: the grant, the session's recipe, where the
// pictures go, and how the run cuts the session off. Shared by the capture run and
// connect_session.

#include <cstdint>
#include <memory>

#include "media/decode/capture_frame_sink.hpp"
#include "media/session/session_cutoff.hpp"
#include "media/session/session_recipe.hpp"
#include "protocol/control/session_grant.hpp"

namespace tavren::media {

struct CaptureSessionInputs {
  protocol::SessionGrant grant;
  // The session's parts; its frame sink saves into `target`.
  SessionRecipe recipe;
  // What the capture sinks share with the run.
  CaptureTarget target;
  // How the capture ends a session that does not close when its input queue does.
  std::shared_ptr<SessionCutoff> cutoff = std::make_shared<SessionCutoff>();
};

// A media session that ran to its normal end.
struct CaptureSummary {
  uint64_t packets_ok = 0;
};

}  // namespace tavren::media
