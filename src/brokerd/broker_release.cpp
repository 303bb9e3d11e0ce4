#include <utility>

#include <fmt/format.h>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "brokerd/broker_client.hpp"
#include "brokerd/broker_stream.hpp"
#include "env/log.hpp"
#include "protocol/control/broker_messages.hpp"
#include "quic/on_strand.hpp"

namespace tavren::brokerd {
namespace {

// Lets go of everything the channel holds; the broker hears at once that the viewer left.
void drop(BrokerChannel& channel) {
  channel.stream = {};
  if (channel.connection) channel.connection->close(0, "");
  channel.connection.reset();
  if (channel.endpoint) channel.endpoint->stop();
  channel.endpoint.reset();
}

// Sends `Bye`, ends this side and waits for whatever the broker does next (a reply, the
// end of its side, a reset, closing the connection): any of them is its answer.
asio::awaitable<void> bye_and_answer(BrokerChannel& channel, asio::steady_timer& deadline,
                                     bool& answered, Status& sent) {
  const protocol::ClientToBroker bye{protocol::ClientToBroker::Bye{}};
  auto sending = send_control_message(channel.stream, bye);
  sent = co_await std::move(sending);
  if (sent.ok()) {
    // A finish that fails means the connection is gone; the read then ends at once.
    (void)channel.stream.finish();
    auto reading = channel.stream.read_exact(1);
    (void)co_await std::move(reading);
  }
  answered = true;
  // Also ends a wait that has not begun yet.
  deadline.expires_at(asio::steady_timer::time_point::min());
}

// Closing the connection ends the exchange when the broker stays silent past the limit.
asio::awaitable<void> enforce_limit(asio::steady_timer& deadline, const bool& answered,
                                    bool& expired, quic::Connection& connection) {
  auto [ec] = co_await deadline.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  if (ec || answered) co_return;
  expired = true;
  connection.close(0, "");
}

asio::awaitable<Status> say_bye(BrokerChannel channel, std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer deadline(co_await asio::this_coro::executor, limit);
  bool answered = false;
  bool expired = false;
  Status sent;
  auto both = bye_and_answer(channel, deadline, answered, sent) &&
              enforce_limit(deadline, answered, expired, *channel.connection);
  co_await std::move(both);
  drop(channel);
  if (expired) {
    log::debug(
        log::kBrokerTarget, "could not release the session; it will expire on the grace window",
        {{"error", fmt::format("the broker did not answer Bye within {} ms", limit.count())}});
    co_return success();
  }
  co_return sent;
}

}  // namespace

asio::awaitable<Status> release_broker_session(BrokerChannel channel,
                                               std::chrono::milliseconds limit) {
  if (!channel.endpoint || !channel.connection) co_return Error("no broker channel to release");
  auto strand = channel.endpoint->strand();
  auto task = say_bye(std::move(channel), limit);
  auto running = quic::on_strand(std::move(strand), std::move(task));
  co_return co_await std::move(running);
}

}  // namespace tavren::brokerd
