#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include <asio/awaitable.hpp>

#include "client/session/session_handles.hpp"

namespace tavren::client {

// TAVREN_CAPTURE_POINT_AT: a monitor id, 0 to 65535, blanks around it and a leading "+"
// allowed; anything else is none.
std::optional<uint16_t> parse_point_at(std::optional<std::string_view> text);

inline constexpr std::chrono::milliseconds kPointerPeriod{250};

// The capture's hold on the session's input queue: emptied to close the queue, which ends
// the media session.
using CaptureInputCell = platform::LockedSlot<std::optional<InputEventQueue::Sender>>;

// Keeps the host's pointer a little left of and above the centre of `monitor`, one move
// every period, until the queue is closed or the media session lets go of it.
asio::awaitable<void> capture_pointer_task(std::shared_ptr<CaptureInputCell> sender,
                                           uint16_t monitor,
                                           std::chrono::milliseconds period = kPointerPeriod);

}  // namespace tavren::client
