#pragma once

#include <asio/awaitable.hpp>

#include "media/capture_session.hpp"
#include "platform/error.hpp"
#include "session/open_media_path.hpp"

namespace tavren::media {

// Opens the media path the grant names (refusing an outside-engine desktop first) and runs
// the media session in its capture form over it to its end. The session's inputs are taken
// from `inputs`, which must outlive the call. The environment is kept by value: a coroutine
// holds its reference parameters past the caller's temporaries.
asio::awaitable<Result<CaptureSummary>> connect_session(
    CaptureSessionInputs& inputs, session::ConnectEnvironment environment = {});

}  // namespace tavren::media
