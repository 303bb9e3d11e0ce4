/*
 * Takes connections from later launches one at a time and turns each valid line into an item for
 * the window. A line passes from the timed read through the UTF-8, wire and token checks, then the
 * answer is written, and only an accepted item reaches the queue. The window is woken after that.
 */
#include "desktop/instance/instance_listener.hpp"

#include <array>
#include <thread>

#include "desktop/instance/wire.hpp"
#include "env/log.hpp"
#include "platform/text.hpp"

namespace tavren::desktop {
namespace {

constexpr std::string_view kRefused =
    "refused a connection that did not carry this instance's token";

// The line as far as it came; nothing after a read failure or once the time is up. A
// per-read time-out alone would let a sender that trickles bytes hold the listener.
std::optional<std::string> read_line(platform::TcpStream& connection) {
  using Clock = std::chrono::steady_clock;
  // Fixed once for the whole line, so each further read gets only the time that is left.
  const auto deadline = Clock::now() + kServeReadTime;
  std::string line;
  std::array<char, 8192> buffer{};
  while (line.size() < kWireLineLimit) {
    // Rounded up, so that a remaining 0.4 ms becomes a 1 ms time-out instead of zero, which the
    // next line takes as expired.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= std::chrono::milliseconds(0)) return std::nullopt;
    (void)connection.set_read_timeout(left);
    // Caps the last read at the limit: with 65,000 bytes in hand, at most 536 more are read.
    const size_t room = std::min(buffer.size(), kWireLineLimit - line.size());
    auto got = connection.read_some(std::span<char>(buffer.data(), room));
    if (!got.ok()) return std::nullopt;
    // The sender closed its side; what came is still returned and may parse without a line feed.
    if (*got == 0) break;
    const std::string_view chunk(buffer.data(), *got);
    if (const size_t feed = chunk.find('\n'); feed != std::string_view::npos) {
      // Bytes after the line feed are dropped.
      line.append(chunk.substr(0, feed + 1));
      break;
    }
    line.append(chunk);
  }
  return line;
}

// The outer optional says whether the line was accepted, the inner one whether it names something
// to open, so an accepted line may carry an empty item.
std::optional<HandedOverItem> accepted_item(const std::optional<std::string>& line,
                                            std::string_view token) {
  if (!line || !platform::is_valid_utf8(*line)) return std::nullopt;
  auto wire = parse_wire(*line);
  if (!wire || !tokens_match(wire->token, token)) return std::nullopt;
  return std::move(wire->open);
}

}  // namespace

std::optional<HandedOverItem> serve_instance_connection(platform::TcpStream& connection,
                                                        std::string_view token) {
  auto item = accepted_item(read_line(connection), token);
  (void)connection.set_write_timeout(kServeReadTime);
  if (item) {
    (void)connection.write_all("ok\n");
    return item;
  }
  (void)connection.write_all("denied\n");
  log::warn(log::kInstanceTarget, std::string(kRefused));
  return std::nullopt;
}

void run_instance_listener(platform::TcpListener listener, std::string token, HandOverSender sender,
                           SharedRepaintTarget repaint_target) {
  for (;;) {
    std::optional<HandedOverItem> item;
    {
      auto connection = listener.accept();
      if (!connection.ok()) {
        // A failure that lasts (no descriptors left) must not spin the processor.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      // The connection goes out of scope after this, before the item is queued.
      item = serve_instance_connection(*connection, token);
    }
    if (!item) continue;
    // Sending fails once the receiver is gone, which ends the thread.
    if (!sender.send(std::move(*item))) return;
    // Woken after the send, so the item is already queued when the window redraws.
    repaint_target->request_repaint();
  }
}

}  // namespace tavren::desktop
