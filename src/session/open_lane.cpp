/*
 * Opens a stream, sets its priority before the first byte is written, then sends the kind byte; if
 * that write fails, both directions are aborted so no unnamed stream stays open.
 */
#include "session/open_lane.hpp"

#include <array>

namespace tavren::session {

asio::awaitable<Result<quic::Stream>> open_lane(std::shared_ptr<quic::Connection> connection,
                                                LaneKind kind, int32_t priority) {
  TAVREN_CO_ASSIGN_OR_RETURN(auto lane, connection->open_bidi_stream());
  lane.set_priority(priority);
  const std::array<uint8_t, 1> kind_byte{static_cast<uint8_t>(kind)};
  auto written = co_await lane.write_all(kind_byte);
  if (!written.ok()) {
    (void)lane.reset(0);
    (void)lane.stop_reading(0);
    co_return written.error();
  }
  co_return lane;
}

}  // namespace tavren::session
