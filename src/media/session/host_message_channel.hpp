#pragma once

// The channel from the stream readers and datagram tasks to the session loop. It is
// bounded by what its messages hold in memory and by their number, so a host that outruns
// the loop fills it and then its readers wait, which leaves QUIC flow control to slow the
// host; nothing read from a stream is dropped. Datagrams, which no flow control slows, may
// go past the bound up to twice it; beyond that they are dropped as the network would.
//
// So it holds at most twice its byte bound and twice its message bound (a message larger
// than the byte bound passes alone): with the session's defaults 256 MiB of video frames,
// or 8192 small messages of about 160 bytes each (1.3 MB); from the stream readers alone,
// half of either.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include <asio/awaitable.hpp>

#include "platform/cross_thread_signal.hpp"
#include "platform/mutex.hpp"
#include "protocol/media/media_host_messages.hpp"

namespace tavren::media {

// Messages the stream readers may queue ahead of the loop, whatever their size.
inline constexpr size_t kHostChannelMessages = 4096;

// Threads: the senders run wherever the readers and datagram tasks run (the strand today,
// any thread in principle), the receiver on the session's strand; the fields below the
// mutex are guarded by it, and the out-of-memory flag is atomic.
class HostMessageChannel : public std::enable_shared_from_this<HostMessageChannel> {
 public:
  // `capacity_bytes` holds at least one message: one larger than it still passes alone.
  HostMessageChannel(asio::any_io_executor executor, size_t capacity_bytes,
                     size_t capacity_messages = kHostChannelMessages);

  class Sender;
  // A sender that does not keep the channel open, for readers started later.
  class WeakSender {
   public:
    std::optional<Sender> lock() const;

   private:
    friend class HostMessageChannel;
    std::weak_ptr<HostMessageChannel> channel_;
  };

  class Sender {
   public:
    Sender(const Sender& other);
    Sender& operator=(const Sender&) = delete;
    Sender(Sender&& other) noexcept;
    ~Sender();
    // Waits for room; false once the receiver is gone (the message is dropped).
    // `frame_bytes`: the size of the frame the message was read from.
    asio::awaitable<bool> send(protocol::MediaHostToClient message, size_t frame_bytes);
    // For senders that cannot wait (datagrams): queued even past the bound, which still
    // holds the stream readers back, up to twice it, and dropped beyond; false once the
    // receiver is gone.
    bool push(protocol::MediaHostToClient message, size_t frame_bytes) const;
    // This sender ran out of memory: the session ends with an error.
    void out_of_memory() const;
    WeakSender weak() const;

   private:
    friend class HostMessageChannel;
    explicit Sender(std::shared_ptr<HostMessageChannel> channel);
    std::shared_ptr<HostMessageChannel> channel_;
    std::shared_ptr<platform::CrossThreadSignal> room_;
  };

  static std::shared_ptr<HostMessageChannel> make(asio::any_io_executor executor,
                                                  size_t capacity_bytes,
                                                  size_t capacity_messages = kHostChannelMessages);
  Sender sender();

  // The receiving side, for the session loop alone.
  std::optional<protocol::MediaHostToClient> try_receive();
  // Every sender is gone and nothing is left.
  bool closed() const;
  size_t waiting() const;
  size_t held_bytes() const;
  size_t peak_bytes() const;
  // Datagrams dropped past twice the bound.
  uint64_t dropped() const;
  // A sender ran out of memory.
  bool sender_out_of_memory() const;
  // Raised when a message arrives or the last sender goes.
  void set_receiver_wake(std::shared_ptr<platform::CrossThreadSignal> wake);
  // The loop went away: senders stop, queued messages are released.
  void close_receiver();

 private:
  struct Item {
    protocol::MediaHostToClient message;
    size_t bytes = 0;
  };
  void sender_gone();
  // The receiver's wake-up, copied under the lock and raised after it is let go.
  static void notify(const std::shared_ptr<platform::CrossThreadSignal>& wake);
  // Room for `bytes` more within the bounds times `factor`; an empty channel takes anything.
  bool has_room(size_t bytes, size_t factor) const TAVREN_REQUIRES(mutex_);
  void queue(protocol::MediaHostToClient message, size_t bytes) TAVREN_REQUIRES(mutex_);

  asio::any_io_executor executor_;
  const size_t capacity_;
  const size_t capacity_messages_;
  mutable platform::Mutex mutex_;
  std::deque<Item> items_ TAVREN_GUARDED_BY(mutex_);
  size_t held_ TAVREN_GUARDED_BY(mutex_) = 0;
  size_t peak_ TAVREN_GUARDED_BY(mutex_) = 0;
  uint64_t dropped_ TAVREN_GUARDED_BY(mutex_) = 0;
  std::atomic<bool> out_of_memory_{false};
  size_t senders_ TAVREN_GUARDED_BY(mutex_) = 0;
  bool receiver_gone_ TAVREN_GUARDED_BY(mutex_) = false;
  std::shared_ptr<platform::CrossThreadSignal> receiver_wake_ TAVREN_GUARDED_BY(mutex_);
  std::vector<std::shared_ptr<platform::CrossThreadSignal>> waiting_senders_
      TAVREN_GUARDED_BY(mutex_);
};

}  // namespace tavren::media
