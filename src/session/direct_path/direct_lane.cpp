/*
 * Sends an attach request on a lane and races the host's one reply frame against a timer. A failed
 * write or read is returned as an error, while a timeout or an undecodable reply is reported
 * inside LaneAnswer, so callers look at three things in turn: the result, `expired`, then `reply`.
 */
#include "session/direct_path/direct_lane.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "protocol/frame.hpp"
#include "quic/stream_frames.hpp"

namespace tavren::session {

asio::awaitable<Result<LaneAnswer>> ask_on_lane(quic::Stream& lane, const std::string& session,
                                                const std::string& media_token,
                                                std::chrono::milliseconds limit) {
  const protocol::AttachRequest request{protocol::SessionId(session), media_token};
  const std::vector<uint8_t> body = protocol::attach_request_to_bytes(request);
  TAVREN_CO_RETURN_IF_ERROR(co_await quic::write_binary_frame(lane, body));

  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  using namespace asio::experimental::awaitable_operators;
  // The side that finishes first cancels the other: index 0 is the read, index 1 the timer. A read
  // that fails with an error Result also ends the race as index 0.
  auto raced = quic::read_media_frame(lane, protocol::kAttachReplyFrameBound) ||
               timer.async_wait(asio::use_awaitable);
  auto first = co_await std::move(raced);
  LaneAnswer answer;
  if (first.index() == 1) {
    answer.expired = true;
    co_return answer;
  }
  auto frame = std::get<0>(std::move(first));
  TAVREN_CO_RETURN_IF_ERROR(frame);
  answer.reply = protocol::decode_attach_reply(*frame);
  co_return answer;
}

}  // namespace tavren::session
