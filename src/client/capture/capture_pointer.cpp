/*
 * Reads the monitor setting and runs the coroutine that keeps sending one fixed pointer move to
 * that monitor. It looks into the shared cell again for each send, so emptying the cell ends the
 * task at its next turn, up to one period later.
 */
#include "client/capture/capture_pointer.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "client/decimal_text.hpp"
#include "platform/text.hpp"

namespace tavren::client {

std::optional<uint16_t> parse_point_at(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return parse_decimal_u16(platform::trim_unicode_space(*text));
}

namespace {

bool send_through(CaptureInputCell& cell, const protocol::InputEvent& event) {
  const auto sender = cell.copy();
  return sender && sender->send(event);
}

}  // namespace

asio::awaitable<void> capture_pointer_task(std::shared_ptr<CaptureInputCell> sender,
                                           uint16_t monitor, std::chrono::milliseconds period) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const protocol::InputEvent move{protocol::InputEvent::PointerMove{30000, 30000, monitor}};
  // The first move goes out before any wait.
  while (send_through(*sender, move)) {
    timer.expires_after(period);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace tavren::client
