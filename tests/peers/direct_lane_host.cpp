/*
 * Answers attach and redial requests on incoming lanes with a reply the test can change while the
 * host runs. A coroutine for each lane reads a kind byte and a length-framed body, stores the
 * request and picks the reply under one lock, then writes the answer. The coroutines share the
 * state with the host object, so a handler keeps working after that object is gone.
 */
#include "peers/direct_lane_host.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace tavren::testing {
namespace {

uint64_t little_u64(const std::vector<uint8_t>& bytes, size_t at) {
  uint64_t value = 0;
  for (size_t i = 0; i < 8; ++i)
    value |= uint64_t{bytes.at(at + i)} << (8 * i);
  return value;
}

// A u64 little-endian byte count, then the text.
std::string text_at(const std::vector<uint8_t>& bytes, size_t& at) {
  const uint64_t length = little_u64(bytes, at);
  at += 8;
  // Compared with the bytes left, as `at + length` could wrap for a huge count. When the count is
  // too long, the text is empty and `at` stays just behind the count.
  if (length > bytes.size() - at) return {};
  std::string text(bytes.begin() + static_cast<long>(at),
                   bytes.begin() + static_cast<long>(at + length));
  at += length;
  return text;
}

// The length is big-endian but the index little-endian: index 1 gives 0, 0, 0, 4, 1, 0, 0, 0.
std::vector<uint8_t> framed_index(uint32_t index) {
  return {0,
          0,
          0,
          4,
          static_cast<uint8_t>(index),
          static_cast<uint8_t>(index >> 8),
          static_cast<uint8_t>(index >> 16),
          static_cast<uint8_t>(index >> 24)};
}

}  // namespace

void DirectLaneHost::set_reply(LaneReply reply) {
  std::lock_guard lock(state_->mutex);
  state_->reply = reply;
}

std::vector<LaneRequest> DirectLaneHost::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

// The hooks are copied here, so later changes to them do not reach this handler, while set_reply
// still does through the shared state.
DirectLaneHost::LaneHandler DirectLaneHost::handler() const {
  return [state = state_, after = after_attach, others = other_lanes](
             std::shared_ptr<quic::Connection> connection, quic::Stream lane) {
    return serve(state, after, others, std::move(connection), std::move(lane));
  };
}

asio::awaitable<void> DirectLaneHost::serve(std::shared_ptr<State> state, LaneHandler after_attach,
                                            OtherLaneHandler other_lanes,
                                            std::shared_ptr<quic::Connection> connection,
                                            quic::Stream lane) {
  auto kind = co_await lane.read_exact(1);
  if (!kind) co_return;
  if ((*kind)[0] != 5 && (*kind)[0] != 6) {
    if (other_lanes) co_await other_lanes((*kind)[0], std::move(connection), std::move(lane));
    co_return;
  }
  auto header = co_await lane.read_exact(4);
  if (!header) co_return;
  const size_t length = size_t{(*header)[0]} << 24 | size_t{(*header)[1]} << 16 |
                        size_t{(*header)[2]} << 8 | (*header)[3];
  auto body = co_await lane.read_exact(length);
  if (!body) co_return;
  LaneRequest request;
  request.kind = (*kind)[0];
  size_t at = 0;
  request.session = text_at(*body, at);
  request.media_token = text_at(*body, at);
  LaneReply reply;
  {
    // The request is stored before the answer goes out, so a test that has the answer finds it in
    // requests().
    std::lock_guard lock(state->mutex);
    state->requests.push_back(request);
    reply = state->reply;
  }
  std::vector<uint8_t> answer;
  switch (reply) {
    case LaneReply::Agree:
      answer = framed_index(0);
      break;
    case LaneReply::Refuse:
      answer = framed_index(1);
      break;
    case LaneReply::BadIndex:
      answer = framed_index(2);
      break;
    case LaneReply::Oversize:
      answer = {0, 0, 0, 65};
      // Fills the announced 65 bytes with zeros, so the frame is too large but not torn: 69 bytes
      // in all.
      answer.resize(4 + 65);
      break;
    case LaneReply::Silent: {
      asio::steady_timer hold(co_await asio::this_coro::executor, std::chrono::seconds(10));
      co_await hold.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
      co_return;
    }
  }
  if (!co_await lane.write_all(answer)) co_return;
  // Only an agreed attach with a hook passes the lane on unfinished; the other answered lanes end
  // their sending side below.
  if (reply == LaneReply::Agree && request.kind == 5 && after_attach) {
    co_await after_attach(std::move(connection), std::move(lane));
    co_return;
  }
  (void)lane.finish();
}

}  // namespace tavren::testing
