#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace tavren::desktop {

// One accepted hand-over: a ticket path or link, or none to only bring the window forward.
using HandedOverItem = std::optional<std::string>;

namespace detail {
struct HandOverQueue {
  std::mutex mutex;
  std::deque<HandedOverItem> items;
  bool sender_alive = true;
  bool receiver_alive = true;
};
}  // namespace detail

// The listener's end of the unbounded channel towards the window.
class HandOverSender {
 public:
  explicit HandOverSender(std::shared_ptr<detail::HandOverQueue> queue)
      : queue_(std::move(queue)) {}
  HandOverSender(HandOverSender&&) noexcept = default;
  HandOverSender& operator=(HandOverSender&&) noexcept = default;
  ~HandOverSender();

  // False when the window's end is gone; the item is then dropped.
  bool send(HandedOverItem item);

 private:
  std::shared_ptr<detail::HandOverQueue> queue_;
};

// The window's end; drained without waiting.
class HandOverReceiver {
 public:
  explicit HandOverReceiver(std::shared_ptr<detail::HandOverQueue> queue)
      : queue_(std::move(queue)) {}
  HandOverReceiver(HandOverReceiver&&) noexcept = default;
  HandOverReceiver& operator=(HandOverReceiver&&) noexcept = default;
  ~HandOverReceiver();

  // The next item, or nothing when none is waiting.
  std::optional<HandedOverItem> try_receive();
  // Whether a sender still exists (an unshared instance has none).
  bool connected() const;

 private:
  std::shared_ptr<detail::HandOverQueue> queue_;
};

std::pair<HandOverSender, HandOverReceiver> make_hand_over_channel();

// A receiver whose sender is already gone: no item ever arrives.
HandOverReceiver disconnected_receiver();

}  // namespace tavren::desktop
