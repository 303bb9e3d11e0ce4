/*
 * Carries a stream's bytes between coroutines and the connection. Incoming data goes straight into
 * a waiting reader's buffer or else into a ring, and the reader reports what it took so that flow
 * control can advance. Outgoing data is copied into chunks addressed by stream offset, which stay
 * until acknowledged. Handle methods run on the connection's executor; waiters are woken by
 * signals and check the state again, because a wake-up may also mean a reset, closure or failure.
 */
#include "quic/stream.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

#include <fmt/format.h>
#include <asio/post.hpp>

#include "platform/executor_check.hpp"
#include "quic/connection.hpp"

namespace tavren::quic {

StreamState::StreamState(int64_t id, const asio::any_io_executor& executor, size_t read_piece)
    : id_(id),
      readable_(executor),
      read_piece_(std::max<size_t>(read_piece, 1)),
      sent_signal_(executor) {}

void StreamState::on_data(std::span<const uint8_t> bytes, bool fin) {
  // Lent room is only filled while the ring is empty, so the order holds.
  if (!lent_.empty() && received_.empty() && !bytes.empty()) {
    const size_t direct = std::min(bytes.size(), lent_.size());
    std::memcpy(lent_.data(), bytes.data(), direct);
    lent_ = lent_.subspan(direct);
    lent_filled_ += direct;
    bytes = bytes.subspan(direct);
  }
  received_.append(bytes);
  if (fin) fin_received_ = true;
  // Waking at a threshold spares the reader a resume for each packet. The end of the stream wakes
  // it regardless, as no more bytes would come to reach the threshold.
  if (fin || lent_filled_ + received_.size() >= wake_at_) {
    wake_at_ = 1;
    readable_.notify();
  }
}

size_t StreamState::reclaim() {
  const size_t filled = lent_filled_;
  lent_ = {};
  lent_filled_ = 0;
  return filled;
}

asio::awaitable<void> StreamState::wait_readable(size_t wanted) {
  // The threshold is capped at one read piece, so a large read wakes in steps: with a piece of
  // 16384, a wait for 100000 bytes wakes at 16384.
  wake_at_ = std::clamp<size_t>(received_.size() + wanted, 1, read_piece_);
  return readable_.wait();
}

void StreamState::on_reset(uint64_t code) {
  reset_code_ = code;
  readable_.notify();
}

Error StreamState::read_error(size_t read) const {
  if (reset_code_) return Error(fmt::format("stream reset by peer: error {}", *reset_code_));
  return Error(fmt::format("stream finished early ({} bytes read)", read));
}

// Returns the stream offset just past everything queued so far, which the writer then waits for.
// An empty write adds no chunk but still gets that offset.
uint64_t StreamState::queue(std::span<const uint8_t> bytes) {
  if (!bytes.empty()) {
    chunks_.emplace_back(bytes.begin(), bytes.end());
    queued_ += bytes.size();
  }
  return queued_;
}

// Marking the end as both queued and sent makes later writes fail and leaves no end-of-stream to
// send.
void StreamState::mark_reset() {
  fin_queued_ = true;
  fin_sent_ = true;
}

asio::awaitable<void> StreamState::wait_sent(uint64_t end) {
  awaited_ = end;
  return sent_signal_.wait();
}

// Lists the unsent bytes as views into the chunks. With a base of 100, chunks of 50 and 30 bytes
// and sent_ at 120, the first view skips 20 and the second none, giving 30 and 30 bytes.
size_t StreamState::unsent(Pieces& pieces) const {
  size_t filled = 0;
  uint64_t offset = chunks_base_;
  for (const auto& chunk : chunks_) {
    const uint64_t chunk_end = offset + chunk.size();
    if (chunk_end > sent_) {
      const size_t skip = static_cast<size_t>(std::max<uint64_t>(sent_, offset) - offset);
      pieces[filled++] = std::span<const uint8_t>(chunk).subspan(skip);
      if (filled == pieces.size()) break;
    }
    offset = chunk_end;
  }
  return filled;
}

void StreamState::on_written(uint64_t bytes) {
  sent_ += bytes;
  // Checked even when no bytes were written, because the end of the stream can go out by itself.
  if (fin_queued_ && sent_ == queued_) fin_sent_ = true;
  if (bytes > 0 && sent_ >= awaited_) sent_signal_.notify();
}

void StreamState::on_write_shut() {
  write_shut_ = true;
  sent_signal_.notify();
}

void StreamState::on_acked(uint64_t up_to) {
  // Only whole chunks are freed: with a base of 100 and a 50-byte chunk, an acknowledgement up to
  // 149 keeps it and 150 releases it.
  while (!chunks_.empty() && chunks_base_ + chunks_.front().size() <= up_to) {
    chunks_base_ += chunks_.front().size();
    chunks_.pop_front();
  }
}

void StreamState::on_closed() {
  closed_ = true;
  // A stream that closes before its end was queued had its sending half reset, most likely
  // on the peer's stop: later writes must fail instead of waiting for a stream that is gone.
  if (sent_ < queued_ || !fin_queued_) write_shut_ = true;
  // Closing without an end or a reset is recorded as a reset with code 0, so a reader gets an
  // error instead of waiting on.
  if (!fin_received_ && !reset_code_) reset_code_ = 0;
  readable_.notify();
  sent_signal_.notify();
}

void StreamState::on_connection_failed() {
  closed_ = true;
  readable_.notify();
  sent_signal_.notify();
}

// The handle.

struct Stream::Release {
  Release(std::shared_ptr<Connection> connection, std::shared_ptr<StreamState> state)
      : connection(std::move(connection)), state(std::move(state)) {}
  Release(const Release&) = delete;
  Release& operator=(const Release&) = delete;

  std::shared_ptr<Connection> connection;
  std::shared_ptr<StreamState> state;

  ~Release() {
    // The last handle may go on any thread; the connection is only touched on its own.
    asio::post(connection->executor(),
               [connection = connection, state = state] { connection->release_stream(*state); });
  }
};

Stream::Stream(std::shared_ptr<Connection> connection, std::shared_ptr<StreamState> state)
    : connection_(std::move(connection)),
      state_(std::move(state)),
      release_(std::make_shared<Release>(connection_, state_)) {}

void Stream::set_priority(int32_t priority) {
  assert(!connection_ || platform::running_on(connection_->executor()));
  if (state_) state_->set_priority(priority);
}

asio::awaitable<Status> Stream::write_all(std::span<const uint8_t> bytes) {
  assert(!connection_ || platform::running_on(connection_->executor()));
  // Keeps the connection alive across the waits, even if the handle goes away meanwhile.
  auto keep = connection_;
  auto& conn = *connection_;
  auto& state = *state_;
  if (conn.failure_) co_return *conn.failure_;
  if (state.fin_queued()) co_return Error("writing to a finished stream");
  if (state.write_shut()) co_return Error("stream stopped by peer");
  const uint64_t end = state.queue(bytes);
  conn.flush();
  while (!state.sent_up_to(end) && !conn.failure_ && !state.write_shut() && !state.closed())
    co_await state.wait_sent(end);
  // Tested before the errors, so a write whose bytes all went out succeeds even if the connection
  // failed afterwards. Success means sent, not acknowledged.
  if (state.sent_up_to(end)) co_return Status{};
  if (state.write_shut() || !conn.failure_) co_return Error("stream stopped by peer");
  co_return *conn.failure_;
}

asio::awaitable<Result<std::vector<uint8_t>>> Stream::read_exact(size_t count) {
  assert(!connection_ || platform::running_on(connection_->executor()));
  auto keep = connection_;
  auto& conn = *connection_;
  auto& state = *state_;
  std::vector<uint8_t> out(count);
  size_t filled = 0;
  // Ends the loan however the wait ends, the coroutine's frame going away included.
  struct Loan {
    StreamState& state;
    // The loan points into `out`, which is declared earlier and so destroyed later; on_data can't
    // write into freed memory.
    ~Loan() { state.reclaim(); }
  } loan{state};
  // Bytes are taken as they come, so that the peer's window opens while a large read is
  // still waiting.
  for (;;) {
    const size_t take = std::min(count - filled, state.received_size());
    if (take > 0) {
      state.take_received({out.data() + filled, take});
      filled += take;
      conn.consumed(state.id(), take);
    }
    if (filled == count) co_return out;
    if (state.read_ended()) co_return state.read_error(filled);
    if (conn.failure_) co_return *conn.failure_;
    // The ring is empty here, since all it held was taken above. For a read of 10 with 4 buffered,
    // 6 bytes of room are lent; if 8 arrive, 6 land in `out` and 2 wait in the ring for the next
    // read.
    state.lend({out.data() + filled, count - filled});
    co_await state.wait_readable(count - filled);
    const size_t direct = state.reclaim();
    filled += direct;
    // Bytes written directly never passed through the ring, so they are reported here to open the
    // peer's window.
    if (direct > 0) conn.consumed(state.id(), direct);
  }
}

Status Stream::finish() {
  assert(!connection_ || platform::running_on(connection_->executor()));
  auto& conn = *connection_;
  if (conn.failure_) return *conn.failure_;
  state_->queue_fin();
  conn.flush();
  return {};
}

Status Stream::reset(uint64_t code) {
  assert(!connection_ || platform::running_on(connection_->executor()));
  auto& conn = *connection_;
  if (conn.failure_) return *conn.failure_;
  // Marked before the connection is asked, so later writes are refused even if that call fails.
  state_->mark_reset();
  TAVREN_RETURN_IF_ERROR(conn.shutdown_stream_write(state_->id(), code));
  conn.flush();
  return {};
}

Status Stream::stop_reading(uint64_t code) {
  assert(!connection_ || platform::running_on(connection_->executor()));
  auto& conn = *connection_;
  if (conn.failure_) return *conn.failure_;
  TAVREN_RETURN_IF_ERROR(conn.shutdown_stream_read(state_->id(), code));
  // Buffered bytes are discarded only once the connection has accepted the stop.
  state_->drop_received();
  conn.flush();
  return {};
}

}  // namespace tavren::quic
