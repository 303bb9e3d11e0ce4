#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/instance/hand_over_channel.hpp"
#include "desktop/instance/repaint_target.hpp"
#include "platform/tcp.hpp"

namespace tavren::desktop {

// How long one connection may take to send its line, and how long that line may be.
inline constexpr std::chrono::seconds kServeReadTime{2};
inline constexpr size_t kWireLineLimit = 65536;

// Serves one accepted connection: reads one line (up to a line feed, the end of the stream,
// 65,536 bytes or 2 s in all, whichever comes first), answers "ok\n" when it is a Wire that
// carries `token` and "denied\n" otherwise. Gives the Wire's `open` value when accepted.
std::optional<HandedOverItem> serve_instance_connection(platform::TcpStream& connection,
                                                        std::string_view token);

// The body of the "tavren-instance" thread: serves connections one after another, sends
// each accepted item to the window and wakes it; ends when the window's end is gone.
void run_instance_listener(platform::TcpListener listener, std::string token, HandOverSender sender,
                           SharedRepaintTarget repaint_target);

}  // namespace tavren::desktop
