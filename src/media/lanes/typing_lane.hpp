#pragma once

// Typing the clipboard: one lane per request, the text once, and the host's one reply.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "platform/error.hpp"
#include "quic/connection.hpp"

namespace tavren::media {

// Counted from the moment the request is written and the lane's sending side finished.
inline constexpr std::chrono::milliseconds kTypeReplyWait{10'000};

// How many characters the host typed, or why it typed nothing or only a part. Runs on the
// connection's executor.
asio::awaitable<Result<uint32_t>> request_typed_text(
    std::shared_ptr<quic::Connection> connection, std::string text,
    std::chrono::milliseconds reply_wait = kTypeReplyWait);

// Asks the host to type the text and logs the outcome.
asio::awaitable<void> type_clipboard_task(std::string text,
                                          std::shared_ptr<quic::Connection> connection,
                                          std::chrono::milliseconds reply_wait = kTypeReplyWait);

// "10s", or "250ms" for a wait that is not whole seconds.
std::string describe_wait(std::chrono::milliseconds wait);

}  // namespace tavren::media
