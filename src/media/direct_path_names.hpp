#pragma once

// The session module's direct path under the names the media session's loop uses for it:
// the punch it starts, the attach and redial it spawns, and the rules that decide when its
// media moves and falls back.

#include "session/direct_path/attach_on_direct_path.hpp"
#include "session/direct_path/direct_path_retry.hpp"
#include "session/direct_path/punch_task.hpp"
#include "session/direct_path/redial_direct_path.hpp"
#include "session/direct_path/session_punch.hpp"

namespace tavren::media {

using session::AttachOutcome;
using session::AttachOutcomeQueue;
using session::DirectPathRetryState;
using session::PunchResult;
using session::PunchTiming;
using session::RedialInputs;
using session::RedialResult;
using session::RedialResultQueue;
using session::SessionPunch;

using session::back_off_direct_retry;
using session::close_relay_fallback;
using session::decide_media_path;
using session::describe_direct_silence;
using session::liveness_of;
using session::new_retry_state;
using session::note_direct_attempt;
using session::note_fallback;
using session::p2p_media_enabled;
using session::push_relay_rtt;
using session::restore_relay_stream;
using session::spawn_direct_redial;
using session::spawn_lane_attach;
using session::start_session_punch;
using session::take_due_redial;
using session::take_redialled_connection;

}  // namespace tavren::media
