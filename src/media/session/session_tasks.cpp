#include "media/session/session_tasks.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>

#include "media/receive_datagrams.hpp"
#include "media/session/host_stream_reader.hpp"
#include "media/session/media_session.hpp"

namespace tavren::media {
namespace {

using Message = protocol::MediaHostToClient;

// What a message holds of the host's bytes, for the channel's bound.
size_t held_bytes(const Message& message) {
  if (const auto* video = std::get_if<Message::Packet>(&message.message)) {
    return video->packet.data.size() + 64;
  }
  if (const auto* audio = std::get_if<Message::Audio>(&message.message)) {
    return audio->packet.data.size() + 64;
  }
  return 64;
}

}  // namespace

void spawn_stream_reader(MediaSessionState& s, quic::Stream stream,
                         std::shared_ptr<StreamMessageCount> count,
                         std::shared_ptr<platform::CrossThreadSignal> done) {
  asio::co_spawn(s.executor,
                 read_host_messages(std::move(stream), s.channel->sender(),
                                    ReaderMarks{s.stream_pts, std::move(count), s.recipe.arrivals,
                                                s.recipe.tuning.now}),
                 [done = std::move(done)](std::exception_ptr) {
                   if (done) done->notify();
                 });
}

std::shared_ptr<asio::cancellation_signal> spawn_datagram_receiver(
    MediaSessionState& s, std::shared_ptr<quic::Connection> connection) {
  DatagramShared shared;
  shared.send_host_message = [sender = s.channel->sender()](Message message) {
    const size_t bytes = held_bytes(message);
    return sender.push(std::move(message), bytes);
  };
  shared.record_fec_stats = [stats = s.reporter.link().stats](const FecStats& fec, uint32_t run) {
    if (stats) record_fec_stats(*stats, fec, run);
  };
  shared.counters = s.datagram_counters;
  shared.stream_pts = s.stream_pts;
  shared.frame_mark = s.frame_mark;
  // The completion holds the signal, so it outlives the task even past the session.
  auto signal = std::make_shared<asio::cancellation_signal>();
  asio::co_spawn(s.executor, receive_datagrams(std::move(connection), std::move(shared)),
                 asio::bind_cancellation_slot(signal->slot(), [signal](std::exception_ptr) {}));
  return signal;
}

}  // namespace tavren::media
