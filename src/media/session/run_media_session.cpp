#include "media/session/run_media_session.hpp"

#include <memory>
#include <new>
#include <optional>

#include <asio/this_coro.hpp>

#include "media/session/media_session.hpp"
#include "quic/on_strand.hpp"

namespace tavren::media {
namespace {

asio::awaitable<Result<SessionReport>> run_on_strand(session::MediaPath path, JoinTicket ticket,
                                                     SessionRecipe recipe) {
  auto executor = co_await asio::this_coro::executor;
  std::unique_ptr<MediaSession> session;
  std::optional<Result<SessionReport>> result;
  // Memory running out anywhere in the session ends it with an error, not the process.
  try {
    session = std::make_unique<MediaSession>(executor, std::move(path), std::move(ticket),
                                             std::move(recipe));
    auto running = session->run();
    Result<SessionReport> ran = co_await std::move(running);
    result.emplace(std::move(ran));
  } catch (const std::bad_alloc&) {
    // Released below: a handler cannot await.
  }
  if (result) co_return std::move(*result);
  if (session) {
    auto released = session->release_after_failure();
    co_await std::move(released);
  }
  co_return session_out_of_memory();
}

}  // namespace

asio::awaitable<Result<SessionReport>> run_media_session(session::MediaPath path, JoinTicket ticket,
                                                         SessionRecipe recipe) {
  if (recipe.cutoff) recipe.cutoff->watch(path.endpoint, path.connection);
  // Everything that touches the connection (its streams, lanes, datagram task and wake
  // signals) runs on the endpoint's strand, whichever executor started the session.
  auto strand = path.endpoint->strand();
  auto running = quic::on_strand(
      std::move(strand), run_on_strand(std::move(path), std::move(ticket), std::move(recipe)));
  co_return co_await std::move(running);
}

}  // namespace tavren::media
