/*
 * Takes a session grant to a finished media session. The media path is opened first, and if that
 * fails its error is returned before any session is built. Otherwise session_start gathers the
 * path, the grant's session and token, and the recipe's parts into one MediaSessionStart, which
 * run_media_session consumes; its result is passed on unchanged.
 */
#include "media/session_recipe.hpp"

#include <utility>
#include <variant>

namespace tavren::media {
namespace {

MediaSessionStart session_start(const protocol::SessionGrant& grant, session::MediaPath path,
                                SessionRecipe recipe) {
  // open_media_path refuses every handoff but a native one.
  const auto& native = std::get<protocol::NativeHandoff>(grant.handoff.value);
  MediaSessionStart start;
  // The statistics and the cutoff are attached while `path` still holds its connection and
  // endpoint; once `path` is moved into `start`, it can no longer be used for either.
  start.link_stats = attach_connection_stats(recipe.link, path.connection);
  if (recipe.cutoff) recipe.cutoff->watch(path.endpoint, path.connection);
  start.path = std::move(path);
  start.session = grant.session;
  start.media_token = native.media_token;
  start.options = recipe.options;
  start.codecs = std::move(recipe.codecs);
  start.audio = std::move(recipe.audio);
  start.input = std::move(recipe.input);
  start.commands = std::move(recipe.commands);
  start.clipboard = std::move(recipe.clipboard);
  start.cursor = std::move(recipe.cursor);
  start.host_layout = std::move(recipe.host_layout);
  start.frame_sink = std::move(recipe.frame_sink);
  start.arrivals = std::move(recipe.arrivals);
  start.platform_decoders = std::move(recipe.platform_decoders);
  start.p2p_media = recipe.p2p_media;
  return start;
}

}  // namespace

asio::awaitable<Result<SessionReport>> open_and_run_session(
    protocol::SessionGrant grant, SessionRecipe recipe, session::ConnectEnvironment environment) {
  auto opening = session::open_media_path(grant, environment);
  auto path = co_await std::move(opening);
  if (!path.ok()) co_return std::move(path).error();
  // The recipe is given up only here, once the path is open.
  MediaSessionStart start = session_start(grant, std::move(path).value(), std::move(recipe));
  auto running = run_media_session(std::move(start));
  co_return co_await std::move(running);
}

}  // namespace tavren::media
