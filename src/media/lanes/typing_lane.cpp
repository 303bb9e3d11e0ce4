/*
 * Sends text to the host on a lane of its own and waits a limited time for the one reply.
 * request_typed_text opens the lane, writes the request, finishes the sending side and starts a
 * detached reader, then waits for the reader's signal or the timer. The two coroutines share a
 * ReplySlot, and an empty slot after the wait means that time ran out. Failures come back as an
 * Error, which type_clipboard_task turns into a log event.
 */
#include "media/lanes/typing_lane.hpp"

#include <optional>

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "env/log.hpp"
#include "platform/cross_thread_signal.hpp"
#include "protocol/frame.hpp"
#include "protocol/media/lanes.hpp"
#include "quic/stream_frames.hpp"
#include "session/open_lane.hpp"

namespace tavren::media {
namespace {

using namespace asio::experimental::awaitable_operators;
using protocol::TypeTextReply;

// Held by shared_ptr by both the reader and the waiter, so a reply that comes after the wait still
// has a place to go.
struct ReplySlot {
  explicit ReplySlot(asio::any_io_executor executor) : arrived(std::move(executor)) {}
  std::optional<Result<TypeTextReply>> reply;
  platform::CrossThreadSignal arrived;
};

asio::awaitable<Result<TypeTextReply>> read_reply(quic::Stream& lane) {
  TAVREN_CO_ASSIGN_OR_RETURN(
      auto body, co_await quic::read_media_frame(lane, protocol::kTypeTextReplyFrameBound));
  co_return protocol::decode_type_text_reply(body);
}

// Reads apart from the wait, so the wait can end without tearing a read in half.
asio::awaitable<void> read_reply_into(quic::Stream lane, std::shared_ptr<ReplySlot> slot) {
  auto reply = co_await read_reply(lane);
  // Stored before the signal, because the waiter looks at reply as soon as it wakes.
  slot->reply = std::move(reply);
  slot->arrived.notify();
}

std::string not_answered(const std::string& why) {
  return fmt::format("the host did not answer ({}); a host older than Type Clipboard ignores it",
                     why);
}

Result<uint32_t> outcome(const TypeTextReply& reply) {
  // A count of 0 is still a success here; a Refused reply becomes an error even when part of the
  // text was typed.
  if (const auto* typed = std::get_if<TypeTextReply::Typed>(&reply.reply)) return typed->chars;
  const auto& refused = std::get<TypeTextReply::Refused>(reply.reply);
  if (refused.typed > 0) {
    return Error(fmt::format("the host typed only the first {} characters: {}", refused.typed,
                             refused.reason));
  }
  return Error(fmt::format("the host typed nothing: {}", refused.reason));
}

}  // namespace

std::string describe_wait(std::chrono::milliseconds wait) {
  // 10000 gives "10s", while 1500 is not a whole number of seconds and gives "1500ms".
  if (wait.count() % 1000 == 0) return fmt::format("{}s", wait.count() / 1000);
  return fmt::format("{}ms", wait.count());
}

asio::awaitable<Result<uint32_t>> request_typed_text(std::shared_ptr<quic::Connection> connection,
                                                     std::string text,
                                                     std::chrono::milliseconds reply_wait) {
  TAVREN_CO_ASSIGN_OR_RETURN(
      auto lane, co_await session::open_lane(connection, session::LaneKind::TypeClipboard,
                                             session::kTypeClipboardLanePriority));
  const auto request = protocol::type_request_to_bytes(text);
  TAVREN_CO_RETURN_IF_ERROR(co_await quic::write_binary_frame(lane, request));
  TAVREN_CO_RETURN_IF_ERROR(lane.finish());

  auto executor = co_await asio::this_coro::executor;
  auto slot = std::make_shared<ReplySlot>(executor);
  // The reader gets its own lane handle and slot reference, since it may outlive this coroutine.
  asio::co_spawn(executor, read_reply_into(lane, slot), asio::detached);
  asio::steady_timer timer(executor, reply_wait);
  // Ends with whichever side completes first and cancels the other. as_tuple hands the timer's
  // error code back as a value instead of throwing it.
  auto reply_or_limit =
      slot->arrived.wait() || timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  co_await std::move(reply_or_limit);
  // Releases the lane; a reader still waiting ends once the host answers the stop.
  (void)lane.stop_reading(0);

  // Tests the slot and not which side won, so a reply stored just as the timer fired still counts.
  if (!slot->reply) {
    co_return Error(fmt::format(
        "the host did not answer within {}; a host older than Type Clipboard ignores it",
        describe_wait(reply_wait)));
  }
  if (!slot->reply->ok()) {
    co_return Error(slot->reply->error()).reword(not_answered(slot->reply->error().full()));
  }
  co_return outcome(slot->reply->value());
}

asio::awaitable<void> type_clipboard_task(std::string text,
                                          std::shared_ptr<quic::Connection> connection,
                                          std::chrono::milliseconds reply_wait) {
  auto typed = co_await request_typed_text(connection, text, reply_wait);
  if (typed.ok()) {
    TAVREN_LOG_INFO(log::kMediaPipelineTarget, "typing: the host typed the clipboard",
                    {{"chars", typed.value()}});
  } else {
    TAVREN_LOG_WARN(log::kMediaPipelineTarget, "typing: the clipboard was not typed",
                    {{"error", typed.error().full()}});
  }
}

}  // namespace tavren::media
