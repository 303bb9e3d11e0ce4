#pragma once

#include <functional>
#include <memory>

#include <asio/awaitable.hpp>

#include "client/media_settings.hpp"
#include "client/session/session_driver.hpp"
#include "media/clipboard/clipboard.hpp"
#include "session/open_media_path.hpp"

namespace tavren::client {

// The local clipboard for one attempt, which the session then owns; none leaves the
// clipboard off.
using ClipboardSource = std::function<std::unique_ptr<media::Clipboard>()>;

// One try at a session: the grant (the ticket's, or the broker's, whose connection then
// goes to the driver's slot), the destination's preferences, `Connected`, the media path
// and the media session until it ends. Every failure is an error whose causes stay
// recognisable; nothing is retried here.
asio::awaitable<Result<media::SessionEnd>> run_session_once(
    AttemptInputs& inputs, session::ConnectEnvironment environment = {},
    ClipboardSource clipboard = {}, MediaSettings settings = {});

// run_session_once as the driver's attempt, with the media settings its run was started with.
SessionAttempt session_attempt(MediaSettings settings, ClipboardSource clipboard = {});

}  // namespace tavren::client
