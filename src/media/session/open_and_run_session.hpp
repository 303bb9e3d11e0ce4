#pragma once

// One way to start a media session from a grant, for the window and the capture alike:
// the path opened for the grant and the session run over it with the viewer's recipe.

#include <asio/awaitable.hpp>

#include "media/session/run_media_session.hpp"
#include "media/session/session_recipe.hpp"
#include "platform/error.hpp"
#include "protocol/control/session_grant.hpp"
#include "session/open_media_path.hpp"

namespace tavren::media {

// Opens the media path the grant names (refusing an outside-engine desktop first) and runs
// the media session over it with the recipe to its end. Everything is taken by value: a
// coroutine holds its reference parameters past the caller's temporaries.
asio::awaitable<Result<SessionReport>> open_and_run_session(
    protocol::SessionGrant grant, SessionRecipe recipe,
    session::ConnectEnvironment environment = {});

}  // namespace tavren::media
