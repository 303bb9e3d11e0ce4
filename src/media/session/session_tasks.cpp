/*
 * Starts the coroutines that read host messages from streams and datagrams into one channel, each
 * through its own sender. They share the timestamp mark through shared pointers, so it stays alive
 * as long as a task uses it. The first stream's reader signals its end for wait_first_reader,
 * while datagram tasks are ended through cancellation signals.
 */
#include "media/session/session_tasks.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>

#include "media/receive_datagrams.hpp"
#include "media/session/host_stream_reader.hpp"
#include "media/session/wait_at_most.hpp"

namespace tavren::media {
namespace {

using Message = protocol::MediaHostToClient;

// What a message holds of the host's bytes, for the channel's bound.
size_t held_bytes(const Message& message) {
  // The flat 64 gives every message a cost, even one with an empty payload: a 1000-byte packet
  // counts as 1064, and a message that is neither video nor audio as 64.
  if (const auto* video = std::get_if<Message::Packet>(&message.message)) {
    return video->packet.data.size() + 64;
  }
  if (const auto* audio = std::get_if<Message::Audio>(&message.message)) {
    return audio->packet.data.size() + 64;
  }
  return 64;
}

}  // namespace

HostFeeds::HostFeeds(asio::any_io_executor executor, std::shared_ptr<FrameArrivals> arrivals,
                     SessionNow now)
    : executor_(std::move(executor)), arrivals_(std::move(arrivals)), now_(std::move(now)) {}

void HostFeeds::read_first_stream(quic::Stream stream, HostMessageChannel& channel) {
  // Made before the reader is spawned, so the completion has a signal to raise. Its presence also
  // tells wait_first_reader that there is a reader to wait for.
  first_reader_done_ = std::make_shared<platform::CrossThreadSignal>(executor_);
  spawn_reader(std::move(stream), channel, first_stream_messages_, first_reader_done_);
}

void HostFeeds::read_stream(quic::Stream stream, HostMessageChannel& channel,
                            std::shared_ptr<StreamMessageCount> count) {
  // No signal is passed, so the end of this reader is not announced and wait_first_reader does not
  // cover it.
  spawn_reader(std::move(stream), channel, std::move(count), nullptr);
}

void HostFeeds::spawn_reader(quic::Stream stream, HostMessageChannel& channel,
                             std::shared_ptr<StreamMessageCount> count,
                             std::shared_ptr<platform::CrossThreadSignal> done) {
  asio::co_spawn(executor_,
                 read_host_messages(std::move(stream), channel.sender(),
                                    ReaderMarks{stream_pts_, std::move(count), arrivals_, now_}),
                 [done = std::move(done)](std::exception_ptr) {
                   // Runs whether the reader returned or threw; the exception is dropped, so a
                   // waiter is released in both cases.
                   if (done) done->notify();
                 });
}

void HostFeeds::receive_relay_datagrams(std::shared_ptr<quic::Connection> connection,
                                        HostMessageChannel& channel,
                                        std::shared_ptr<LinkStats> stats) {
  relay_datagrams_ = receive_datagrams(std::move(connection), channel, std::move(stats));
}

std::shared_ptr<asio::cancellation_signal> HostFeeds::receive_datagrams(
    std::shared_ptr<quic::Connection> connection, HostMessageChannel& channel,
    std::shared_ptr<LinkStats> stats) {
  DatagramShared shared;
  shared.send_host_message = [sender = channel.sender()](Message message) {
    // Measured before the move, which may leave the payload empty and the count too low.
    const size_t bytes = held_bytes(message);
    return sender.push(std::move(message), bytes);
  };
  shared.record_fec_stats = [stats = std::move(stats)](const FecStats& fec, uint32_t run) {
    if (stats) record_fec_stats(*stats, fec, run);
  };
  shared.counters = datagram_counters_;
  shared.stream_pts = stream_pts_;
  shared.frame_mark = frame_mark_;
  // The completion holds the signal, so it outlives the task even past the session.
  auto signal = std::make_shared<asio::cancellation_signal>();
  // The qualified name is needed because the member function hides the free one. Binding the slot
  // lets an emit on the returned signal cancel the task.
  asio::co_spawn(executor_, media::receive_datagrams(std::move(connection), std::move(shared)),
                 asio::bind_cancellation_slot(signal->slot(), [signal](std::exception_ptr) {}));
  return signal;
}

void HostFeeds::stop_datagrams() {
  // Terminal is the kind a spawned coroutine accepts by default. This only requests the stop,
  // without waiting, and reaches the relay task alone; direct connections use the signals their
  // callers hold.
  if (relay_datagrams_) relay_datagrams_->emit(asio::cancellation_type::terminal);
}

asio::awaitable<void> HostFeeds::wait_first_reader(std::chrono::milliseconds grace) {
  // Without a first stream there is nothing to wait for. When the grace runs out the wait ends,
  // but the reader is not cancelled here.
  if (!first_reader_done_) co_return;
  auto waiting = wait_at_most(*first_reader_done_, grace);
  co_await std::move(waiting);
}

}  // namespace tavren::media
