#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "platform/error.hpp"
#include "platform/executor_signal.hpp"
#include "quic/byte_queue.hpp"

namespace tavren::quic {

class Connection;

// What one stream holds between the connection and its user, on the connection's
// executor. The reader and the writer each wait on a signal of their own.
class StreamState {
 public:
  // At most this many pieces of unsent bytes go to one packet write.
  static constexpr size_t kMaxPieces = 16;
  using Pieces = std::array<std::span<const uint8_t>, kMaxPieces>;

  // A waiting reader of a large read wakes for each `read_piece` bytes.
  StreamState(int64_t id, const asio::any_io_executor& executor, size_t read_piece = 1);
  StreamState(const StreamState&) = delete;
  StreamState& operator=(const StreamState&) = delete;

  int64_t id() const { return id_; }
  int32_t priority() const { return priority_; }
  void set_priority(int32_t priority) { priority_ = priority; }

  // Receiving, from the connection.
  void on_data(std::span<const uint8_t> bytes, bool fin);
  void on_reset(uint64_t code);
  // Receiving, for the reader.
  size_t received_size() const { return received_.size(); }
  void take_received(std::span<uint8_t> out) { received_.take(out); }
  void drop_received() { received_.clear(); }
  // A reader waiting with nothing queued lends the rest of its buffer: bytes arriving then
  // go straight there instead of through the ring. Lending ends with `reclaim`, which
  // says how many bytes landed.
  void lend(std::span<uint8_t> room) { lent_ = room; }
  size_t reclaim();
  // The peer finished or reset its direction.
  bool read_ended() const { return fin_received_ || reset_code_.has_value(); }
  // Why a read of `wanted` bytes ended after `read` of them.
  Error read_error(size_t read) const;
  // Waits until `wanted` more bytes are here, or a piece of a large read worth taking, or
  // the direction ends: a reader is not woken for every packet.
  asio::awaitable<void> wait_readable(size_t wanted);

  // Sending, for the writer: bytes stay alive until the peer acknowledges them.
  // The offset after the last byte queued.
  uint64_t queue(std::span<const uint8_t> bytes);
  void queue_fin() { fin_queued_ = true; }
  // The sending direction was reset: nothing more goes out.
  void mark_reset();
  bool fin_queued() const { return fin_queued_; }
  bool write_shut() const { return write_shut_; }
  bool sent_up_to(uint64_t end) const { return sent_ >= end; }
  // Waits for any change to what was sent; `end` is the offset the writer waits for.
  asio::awaitable<void> wait_sent(uint64_t end);

  // Sending, from the connection.
  bool has_unsent() const { return sent_ < queued_ || (fin_queued_ && !fin_sent_); }
  bool can_send() const { return has_unsent() && !blocked_ && !closed_ && !write_shut_; }
  // The bytes not yet handed to the transport; how many pieces were filled.
  size_t unsent(Pieces& pieces) const;
  // Whether the transport should end the stream after the unsent bytes.
  bool fin_with_unsent() const { return fin_queued_; }
  void on_written(uint64_t bytes);
  void set_blocked(bool blocked) { blocked_ = blocked; }
  // The peer stopped this direction, or it was reset: queued bytes can never go out.
  void on_write_shut();
  void on_acked(uint64_t up_to);
  // The transport closed the stream.
  void on_closed();
  // The connection failed: every waiter gives up.
  void on_connection_failed();
  bool closed() const { return closed_; }

 private:
  int64_t id_;
  // Receiving.
  ByteQueue received_;
  std::span<uint8_t> lent_;
  size_t lent_filled_ = 0;
  bool fin_received_ = false;
  std::optional<uint64_t> reset_code_;
  platform::ExecutorSignal readable_;
  size_t read_piece_;
  size_t wake_at_ = 1;  // bytes held that wake the waiting reader
  // Sending: bytes from `chunks_base_` on stay alive until the peer acknowledges them.
  std::deque<std::vector<uint8_t>> chunks_;
  uint64_t chunks_base_ = 0;
  uint64_t queued_ = 0;   // offset after the last byte written
  uint64_t sent_ = 0;     // offset handed to the transport
  uint64_t awaited_ = 0;  // the offset the writer waits for
  bool fin_queued_ = false;
  bool fin_sent_ = false;
  bool blocked_ = false;
  bool closed_ = false;
  bool write_shut_ = false;
  int32_t priority_ = 0;  // larger goes first
  platform::ExecutorSignal sent_signal_;
};

// Both directions of a bidirectional stream. One task at a time uses each direction.
// Copies share the stream; when the last one goes, a receiving side not read to its end
// asks the peer to stop sending, and a sending side not ended is finished.
class Stream {
 public:
  Stream() = default;
  Stream(std::shared_ptr<Connection> connection, std::shared_ptr<StreamState> state);

  int64_t id() const { return state_ ? state_->id() : -1; }

  // Completes once every byte is handed to the transport.
  asio::awaitable<Status> write_all(std::span<const uint8_t> bytes);
  // Exactly `count` bytes, or an error when the stream ends, is reset or the connection fails.
  asio::awaitable<Result<std::vector<uint8_t>>> read_exact(size_t count);
  // Ends the sending direction after what was written.
  Status finish();
  // Abandons the sending direction: the peer's reads fail with the code.
  Status reset(uint64_t code);
  // Asks the peer to stop sending; what it sent already is dropped.
  Status stop_reading(uint64_t code);
  // Streams of a connection with a larger priority are sent first; 0 by default.
  void set_priority(int32_t priority);

 private:
  struct Release;
  std::shared_ptr<Connection> connection_;
  std::shared_ptr<StreamState> state_;
  std::shared_ptr<Release> release_;
};

}  // namespace tavren::quic
