#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/unbounded_queue.hpp"

namespace tavren::desktop {

// One accepted hand-over: a ticket path or link, or none to only bring the window forward.
using HandedOverItem = std::optional<std::string>;

// From the listener towards the window, which drains it without waiting.
using HandOverQueue = UnboundedQueue<HandedOverItem>;
using HandOverSender = HandOverQueue::Sender;
using HandOverReceiver = HandOverQueue::Receiver;

inline std::pair<HandOverSender, HandOverReceiver> make_hand_over_channel() {
  return HandOverQueue::make();
}

// A receiver whose sender is already gone: no item ever arrives.
inline HandOverReceiver disconnected_receiver() {
  return HandOverQueue::without_senders();
}

}  // namespace tavren::desktop
