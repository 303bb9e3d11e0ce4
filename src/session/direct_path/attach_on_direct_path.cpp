/*
 * Asks the host, over a new lane on a direct connection, to take this session's media there, and
 * puts the answer on a queue. A lane that fails to open, a timeout, a bad reply and a refusal all
 * become an error in the outcome's `lane`. The spawn functions run the attach and the redial as
 * detached tasks, so the queues are how their results get back.
 */
#include "session/direct_path/attach_on_direct_path.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "session/direct_path/direct_lane.hpp"
#include "session/direct_path/punch_handshake.hpp"
#include "session/open_lane.hpp"

namespace tavren::session {
namespace {

// The string references stay valid because attach_on_direct_path() keeps both strings in its own
// frame while it awaits this.
asio::awaitable<Result<quic::Stream>> attach_lane(const std::string& session,
                                                  const std::string& media_token,
                                                  std::shared_ptr<quic::Connection> connection,
                                                  std::chrono::milliseconds limit) {
  auto opening = open_lane(std::move(connection), LaneKind::Attach, kAttachLanePriority);
  TAVREN_CO_ASSIGN_OR_RETURN(quic::Stream lane, co_await std::move(opening));
  auto asking = ask_on_lane(lane, session, media_token, limit);
  auto asked = co_await std::move(asking);
  TAVREN_CO_RETURN_IF_ERROR(asked);
  // Expiry comes back as a successful answer with a flag set. It has to be tested before `reply`,
  // which then still holds its default "no answer" error and would hide the timeout text.
  if (asked->expired) {
    co_return Error("the host did not answer the attach within " + limit_text(limit));
  }
  TAVREN_CO_RETURN_IF_ERROR(asked->reply);
  if (*asked->reply != protocol::AttachReply::Attached) {
    co_return Error("the host refused the attach");
  }
  co_return lane;
}

}  // namespace

asio::awaitable<void> attach_on_direct_path(std::string session, std::string media_token,
                                            std::shared_ptr<quic::Connection> connection,
                                            AttachOutcomeQueue::Sender outcomes,
                                            std::chrono::milliseconds limit) {
  // The connection is passed as a copy, because the outcome carries it too, also when the attach
  // failed.
  auto attaching = attach_lane(session, media_token, connection, limit);
  Result<quic::Stream> lane = co_await std::move(attaching);
  AttachOutcome outcome{std::move(connection), std::move(lane)};
  (void)outcomes.send(std::move(outcome));
}

// Taken by value and moved into the coroutine, so the task owns its inputs after the caller
// returns. No limit is passed, so kAttachAnswerLimit applies.
void spawn_lane_attach(const asio::any_io_executor& executor,
                       std::shared_ptr<quic::Connection> connection, std::string session,
                       std::string media_token, AttachOutcomeQueue::Sender outcomes) {
  asio::co_spawn(executor,
                 attach_on_direct_path(std::move(session), std::move(media_token),
                                       std::move(connection), std::move(outcomes)),
                 asio::detached);
}

void spawn_direct_redial(const asio::any_io_executor& executor, RedialInputs inputs) {
  asio::co_spawn(executor, redial_direct_path(std::move(inputs)), asio::detached);
}

}  // namespace tavren::session
