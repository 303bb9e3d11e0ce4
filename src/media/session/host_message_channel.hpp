#pragma once

// The channel from the stream readers and datagram tasks to the session loop. It is
// bounded by bytes, so a host that outruns the loop fills it and then its readers wait,
// which leaves QUIC flow control to slow the host; nothing is dropped.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <asio/awaitable.hpp>

#include "media/session/wake_signal.hpp"
#include "protocol/media/media_host_messages.hpp"

namespace tavren::media {

class HostMessageChannel : public std::enable_shared_from_this<HostMessageChannel> {
 public:
  // `capacity_bytes` holds at least one message: one larger than it still passes alone.
  HostMessageChannel(asio::any_io_executor executor, size_t capacity_bytes);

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
    asio::awaitable<bool> send(protocol::MediaHostToClient message, size_t bytes);
    // For senders that cannot wait (datagrams): queued even past the bound, which still
    // holds the stream readers back; false once the receiver is gone.
    bool push(protocol::MediaHostToClient message, size_t bytes) const;
    WeakSender weak() const;

   private:
    friend class HostMessageChannel;
    explicit Sender(std::shared_ptr<HostMessageChannel> channel);
    std::shared_ptr<HostMessageChannel> channel_;
    std::shared_ptr<WakeSignal> room_;
  };

  static std::shared_ptr<HostMessageChannel> make(asio::any_io_executor executor,
                                                  size_t capacity_bytes);
  Sender sender();

  // The receiving side, for the session loop alone.
  std::optional<protocol::MediaHostToClient> try_receive();
  // Every sender is gone and nothing is left.
  bool closed() const;
  size_t waiting() const;
  size_t held_bytes() const;
  size_t peak_bytes() const;
  // Raised when a message arrives or the last sender goes.
  void set_receiver_wake(std::shared_ptr<WakeSignal> wake);
  // The loop went away: senders stop, queued messages are released.
  void close_receiver();

 private:
  struct Item {
    protocol::MediaHostToClient message;
    size_t bytes = 0;
  };
  void sender_gone();
  void wake_receiver(std::unique_lock<std::mutex>& lock);

  asio::any_io_executor executor_;
  const size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<Item> items_;
  size_t held_ = 0;
  size_t peak_ = 0;
  size_t senders_ = 0;
  bool receiver_gone_ = false;
  std::shared_ptr<WakeSignal> receiver_wake_;
  std::vector<std::shared_ptr<WakeSignal>> waiting_senders_;
};

}  // namespace tavren::media
