#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include "media/session/capture_session.hpp"
#include "platform/error.hpp"

namespace tavren::client {

// A sink saved a picture (or met one it cannot save), and the other screens had their
// moment to save theirs.
struct CaptureStopped {};
// The limit ran out first.
struct CaptureTimedOut {};
using CaptureOutcome = std::variant<CaptureStopped, CaptureTimedOut, Result<media::CaptureSummary>>;

using CaptureSessionTask = std::function<asio::awaitable<Result<media::CaptureSummary>>()>;

struct CaptureTimes {
  std::chrono::milliseconds limit{20000};  // connecting and the session together
  std::chrono::milliseconds linger{1500};  // after the first `done`, for the other screens
  // How long a stopped session may take to close before its connection is cut.
  std::chrono::milliseconds wind_down{3000};
  // How long a cut session may take to end; one still connecting is left to the runtime.
  std::chrono::milliseconds cut_grace{500};
};

// How the capture ended, and what the sinks had saved at that moment: a picture saved
// while a stopped session winds down is not reported.
struct CaptureEnd {
  CaptureOutcome outcome;
  std::vector<media::CaptureResults::SavedCapture> saved;
  bool zero_copy_seen = false;
  std::optional<std::string> save_failure;  // the first "png save failed" line
};

// How the run ends a session: `stop` asks it to close (the capture closes its input
// queue); `cut` closes its connection when it did not close within the wind-down.
struct CaptureSessionEnders {
  std::function<void()> stop;
  std::function<void()> cut;
};

// Runs the session beside the sinks' stop signal and gives whichever ends first. A session
// that is stopped or out of time is told to end and given `wind_down` to close, then cut
// off and given `cut_grace` to end.
asio::awaitable<CaptureEnd> run_capture_session(CaptureSessionTask session,
                                                media::CaptureResults& results,
                                                CaptureSessionEnders enders,
                                                CaptureTimes times = {});

}  // namespace tavren::client
