#pragma once

// What a fake media host does on one media stream, apart from its networking: a session
// test scripts the host by handing a script to the fake media host (or to the fake relay,
// which plays the host on its hello stream).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include "platform/error.hpp"
#include "protocol/media/media_host_messages.hpp"
#include "quic/connection.hpp"

namespace tavren::testing {

// Every message a fake host received, in order; shared with the test thread.
class MediaHostRecord {
 public:
  void add(protocol::ClientToMediaHost message, std::vector<uint8_t> frame = {});
  std::vector<protocol::ClientToMediaHost> messages() const;
  // The frames as they came off the stream, one per message.
  std::vector<std::vector<uint8_t>> frames() const;
  // Waits until at least `count` messages arrived.
  bool wait_for(size_t count,
                std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) const;
  using Messages = std::vector<protocol::ClientToMediaHost>;
  // Waits until `holds` is true of the messages so far; it is asked under the record's lock.
  bool wait_until(const std::function<bool(const Messages&)>& holds,
                  std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) const;
  // The messages of one kind so far (`Kind` one of the message's alternatives).
  template <typename Kind>
  size_t count() const {
    std::lock_guard lock(mutex_);
    return count_in<Kind>(messages_);
  }
  template <typename Kind>
  static size_t count_in(const Messages& messages) {
    size_t count = 0;
    for (const auto& message : messages)
      count += std::holds_alternative<Kind>(message.message) ? 1 : 0;
    return count;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<protocol::ClientToMediaHost> messages_;
  std::vector<std::vector<uint8_t>> frames_;
};

// One media stream as the host sees it: binary frames in both directions.
class MediaHostStream {
 public:
  MediaHostStream(std::shared_ptr<quic::Connection> connection, quic::Stream stream,
                  std::shared_ptr<MediaHostRecord> record)
      : connection_(std::move(connection)),
        stream_(std::move(stream)),
        record_(std::move(record)) {}

  // The client's next message, recorded before it is returned; the stream's error, or a
  // decode error, otherwise.
  asio::awaitable<Result<protocol::ClientToMediaHost>> receive();
  asio::awaitable<Status> send(const protocol::MediaHostToClient& message);
  // Bytes as they are, for frames no well-behaved host would send.
  asio::awaitable<Status> send_raw(std::span<const uint8_t> bytes);

  quic::Stream& stream() { return stream_; }
  // What the client sent so far, for a script that waits on the client.
  const MediaHostRecord& record() const { return *record_; }
  // For datagrams and further streams.
  const std::shared_ptr<quic::Connection>& connection() const { return connection_; }

 private:
  std::shared_ptr<quic::Connection> connection_;
  quic::Stream stream_;
  std::shared_ptr<MediaHostRecord> record_;
};

class MediaHostScript {
 public:
  virtual ~MediaHostScript() = default;
  // Plays one media stream; the host is done with it when this returns.
  virtual asio::awaitable<void> play(MediaHostStream& stream) = 0;
};

// An acceptance with one 1920x1080 monitor and datagrams for video and audio.
protocol::MediaHostToClient::Accepted default_acceptance();

// The opening exchange: takes the client's `Join`, answers with `accepted`, then records
// whatever else arrives until the stream ends. A first message other than `Join` is
// answered with `Error`.
class AcceptingScript : public MediaHostScript {
 public:
  explicit AcceptingScript(protocol::MediaHostToClient::Accepted accepted = default_acceptance())
      : accepted_(std::move(accepted)) {}
  asio::awaitable<void> play(MediaHostStream& stream) override;

 private:
  protocol::MediaHostToClient::Accepted accepted_;
};

// A session written as a coroutine by the test.
class ScriptedSession : public MediaHostScript {
 public:
  using Body = std::function<asio::awaitable<void>(MediaHostStream&)>;
  explicit ScriptedSession(Body body) : body_(std::move(body)) {}
  asio::awaitable<void> play(MediaHostStream& stream) override { co_await body_(stream); }

 private:
  Body body_;
};

// Takes the Join and answers with `reply`; false when the stream failed first.
asio::awaitable<bool> answer_join(MediaHostStream& stream,
                                  const protocol::MediaHostToClient& reply);

// Records what the client sends until its stream ends, answering each Echo with an
// EchoReply unless `echo` is false. Start it beside a script that sends.
asio::awaitable<void> keep_receiving(MediaHostStream& stream, bool echo = true);

protocol::MediaHostToClient video_packet(uint16_t monitor, uint64_t pts_ms, bool keyframe,
                                         protocol::VideoCodec codec = protocol::VideoCodec::H264,
                                         size_t bytes = 16);

}  // namespace tavren::testing
