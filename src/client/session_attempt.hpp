#pragma once

#include <asio/awaitable.hpp>

#include "client/session_driver.hpp"
#include "session/open_media_path.hpp"

namespace tavren::client {

// One try at a session: the grant (the ticket's, or the broker's, whose connection then
// goes to the driver's slot), the destination's preferences, `Connected`, the media path
// and the media session until it ends. Every failure is an error whose causes stay
// recognisable; nothing is retried here.
asio::awaitable<Result<media::SessionEnd>> run_session_once(
    AttemptInputs& inputs, session::ConnectEnvironment environment = {});

// run_session_once as the driver's attempt.
SessionAttempt session_attempt();

}  // namespace tavren::client
