/*
 * Plays the host's side of a media stream for tests and keeps what the client sent. A stream
 * object reads a frame, decodes it and adds both forms to a record, which the test thread can copy
 * or wait on under the record's mutex. The scripts and helper coroutines are built on its receive
 * and send, so merely receiving is enough to record.
 */
#include "peers/media_host_script.hpp"

#include "protocol/binary/binary.hpp"
#include "protocol/frame.hpp"
#include "quic/stream_frames.hpp"

namespace tavren::testing {

// Both lists grow under one lock, so entry i of one belongs to entry i of the other; without a
// frame given, an empty one keeps them level.
void MediaHostRecord::add(protocol::ClientToMediaHost message, std::vector<uint8_t> frame) {
  {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
    frames_.push_back(std::move(frame));
  }
  changed_.notify_all();
}

std::vector<protocol::ClientToMediaHost> MediaHostRecord::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<std::vector<uint8_t>> MediaHostRecord::frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

// Counts all messages since the record began, not since this call, so it returns at once when
// enough are there; false means the limit passed first.
bool MediaHostRecord::wait_for(size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return messages_.size() >= count; });
}

// `holds` must not call the record's own locking methods, such as messages() or count(), which
// would deadlock; count_in works on the list it is given.
bool MediaHostRecord::wait_until(const std::function<bool(const Messages&)>& holds,
                                 std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return holds(messages_); });
}

asio::awaitable<Result<protocol::ClientToMediaHost>> MediaHostStream::receive() {
  TAVREN_CO_ASSIGN_OR_RETURN(
      auto frame, co_await quic::read_media_frame(stream_, protocol::kMediaStreamFrameBound));
  TAVREN_CO_ASSIGN_OR_RETURN(auto message, protocol::decode<protocol::ClientToMediaHost>(frame));
  // A frame that does not decode never gets here, so it appears in neither list. The message is
  // copied because it is also returned.
  record_->add(message, std::move(frame));
  co_return message;
}

asio::awaitable<Status> MediaHostStream::send(const protocol::MediaHostToClient& message) {
  // A local of the coroutine, so the bytes outlive the write that is awaited below.
  const std::vector<uint8_t> encoded = protocol::encode(message);
  co_return co_await quic::write_binary_frame(stream_, encoded);
}

asio::awaitable<Status> MediaHostStream::send_raw(std::span<const uint8_t> bytes) {
  co_return co_await stream_.write_all(bytes);
}

protocol::MediaHostToClient::Accepted default_acceptance() {
  protocol::MediaHostToClient::Accepted accepted;
  accepted.build = "vesk/000000000000/0";
  accepted.datagram_video = true;
  accepted.datagram_audio = true;
  protocol::MonitorInfo monitor;
  monitor.width = 1920;
  monitor.height = 1080;
  accepted.monitors.push_back(monitor);
  return accepted;
}

asio::awaitable<void> AcceptingScript::play(MediaHostStream& stream) {
  auto opening = co_await stream.receive();
  if (!opening.ok()) co_return;
  // A client that opens with anything else gets the error and the script ends, which leaves the
  // host done with the stream.
  if (!std::holds_alternative<protocol::Join>(opening->message)) {
    const protocol::MediaHostToClient refusal{
        protocol::MediaHostToClient::Error{"the first message must be Join"}};
    (void)co_await stream.send(refusal);
    co_return;
  }
  const protocol::MediaHostToClient reply{accepted_};
  const Status sent = co_await stream.send(reply);
  if (!sent.ok()) co_return;
  for (;;) {
    // The result itself is not needed: receive() has already recorded it.
    auto next = co_await stream.receive();
    if (!next.ok()) co_return;
  }
}

// The first message is not checked to be a Join; whatever it is gets `reply`, unlike in
// AcceptingScript.
asio::awaitable<bool> answer_join(MediaHostStream& stream,
                                  const protocol::MediaHostToClient& reply) {
  auto opening = co_await stream.receive();
  if (!opening.ok()) co_return false;
  const Status sent = co_await stream.send(reply);
  co_return sent.ok();
}

asio::awaitable<void> keep_receiving(MediaHostStream& stream, bool echo) {
  for (;;) {
    auto next = co_await stream.receive();
    if (!next.ok()) co_return;
    // Points into `next`, so it is valid for this round only.
    const auto* asked = std::get_if<protocol::ClientToMediaHost::Echo>(&next->message);
    if (!echo || !asked) continue;
    const protocol::MediaHostToClient reply{protocol::MediaHostToClient::EchoReply{asked->token}};
    if (!(co_await stream.send(reply)).ok()) co_return;
  }
}

// Only the length of the data can be chosen; its content is a constant filler. The rung follows
// from the time and cycles through 0 to 3: 33 ms gives 33 % 4 = 1.
protocol::MediaHostToClient video_packet(uint16_t monitor, uint64_t pts_ms, bool keyframe,
                                         protocol::VideoCodec codec, size_t bytes) {
  protocol::EncodedPacket packet;
  packet.pts_ms = pts_ms;
  packet.keyframe = keyframe;
  packet.rung = pts_ms % 4;
  packet.codec = codec;
  packet.width = 64;
  packet.height = 64;
  packet.data = std::vector<uint8_t>(bytes, 0x5a);
  packet.monitor_id = monitor;
  return {protocol::MediaHostToClient::Packet{std::move(packet)}};
}

}  // namespace tavren::testing
