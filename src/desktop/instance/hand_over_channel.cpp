/*
 * Carries handed-over items from one sender to one receiver through a shared queue, with a mutex
 * guarding both the items and the two alive flags. Each end clears its flag on destruction, which
 * is how the other learns that it is gone.
 */
#include "desktop/instance/hand_over_channel.hpp"

namespace tavren::desktop {

HandOverSender::~HandOverSender() {
  // Null after a move, when another object has taken over the queue and the flag must stay set.
  if (!queue_) return;
  std::lock_guard lock(queue_->mutex);
  queue_->sender_alive = false;
}

bool HandOverSender::send(HandedOverItem item) {
  std::lock_guard lock(queue_->mutex);
  if (!queue_->receiver_alive) return false;
  queue_->items.push_back(std::move(item));
  return true;
}

HandOverReceiver::~HandOverReceiver() {
  if (!queue_) return;
  std::lock_guard lock(queue_->mutex);
  queue_->receiver_alive = false;
}

std::optional<HandedOverItem> HandOverReceiver::try_receive() {
  std::lock_guard lock(queue_->mutex);
  if (queue_->items.empty()) return std::nullopt;
  HandedOverItem item = std::move(queue_->items.front());
  queue_->items.pop_front();
  return item;
}

// False does not mean empty: items sent before the sender went are still there for try_receive.
bool HandOverReceiver::connected() const {
  std::lock_guard lock(queue_->mutex);
  return queue_->sender_alive;
}

std::pair<HandOverSender, HandOverReceiver> make_hand_over_channel() {
  auto queue = std::make_shared<detail::HandOverQueue>();
  return {HandOverSender(queue), HandOverReceiver(queue)};
}

HandOverReceiver disconnected_receiver() {
  auto queue = std::make_shared<detail::HandOverQueue>();
  queue->sender_alive = false;
  return HandOverReceiver(std::move(queue));
}

}  // namespace tavren::desktop
