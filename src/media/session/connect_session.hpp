#pragma once

#include <asio/awaitable.hpp>

#include "media/session/capture_session.hpp"
#include "platform/error.hpp"
#include "session/open_media_path.hpp"

namespace tavren::media {

// The capture's session: open_and_run_session with the recipe of `inputs`, its connection
// watched by the capture's cutoff. `inputs` must outlive the call; the environment is kept
// by value, as a coroutine holds its reference parameters past the caller's temporaries.
asio::awaitable<Result<CaptureSummary>> connect_session(
    CaptureSessionInputs& inputs, session::ConnectEnvironment environment = {});

}  // namespace tavren::media
