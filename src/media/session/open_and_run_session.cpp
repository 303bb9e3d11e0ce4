/*
 * Opens the path for a grant, then runs a session over it with a ticket drawn from the same grant;
 * if the path fails to open, its error is returned and the recipe goes unused.
 */
#include "media/session/open_and_run_session.hpp"

#include <utility>
#include <variant>

namespace tavren::media {

asio::awaitable<Result<SessionReport>> open_and_run_session(
    protocol::SessionGrant grant, SessionRecipe recipe, session::ConnectEnvironment environment) {
  auto opening = session::open_media_path(grant, environment);
  auto path = co_await std::move(opening);
  if (!path.ok()) co_return std::move(path).error();
  // open_media_path refuses every handoff but a native one.
  const auto& native = std::get<protocol::NativeHandoff>(grant.handoff.value);
  // Copies the token, since native only refers into grant.
  JoinTicket ticket{grant.session, native.media_token};
  auto running = run_media_session(std::move(path).value(), std::move(ticket), std::move(recipe));
  co_return co_await std::move(running);
}

}  // namespace tavren::media
