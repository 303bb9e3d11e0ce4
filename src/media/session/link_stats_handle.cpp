/*
 * Keeps the current connection in a mutex-guarded slot shared by the session, the figure reader
 * and an optional observer. When media moves, the connection inside the slot is swapped while the
 * slot itself stays, so everyone holding it follows the move.
 */
#include "media/session/link_stats_handle.hpp"

#include <asio/post.hpp>

namespace tavren::media {
namespace {

ConnectionFigures figures_of(const quic::Connection& connection) {
  const quic::ConnectionStats stats = connection.stats();
  return ConnectionFigures{stats.rtt, stats.packets_lost, stats.packets_sent};
}

}  // namespace

std::optional<quic::ConnectionStats> ConnectionSlot::rebind(
    std::shared_ptr<quic::Connection> connection) {
  // Declared before the lock so that it is destroyed after the unlock: if this was the last
  // reference, the old connection is torn down without the mutex held.
  std::shared_ptr<quic::Connection> previous;
  platform::MutexLock lock(mutex_);
  previous = std::exchange(connection_, std::move(connection));
  if (!connection_) return std::nullopt;
  return connection_->stats();
}

std::shared_ptr<quic::Connection> ConnectionSlot::connection() const {
  platform::MutexLock lock(mutex_);
  return connection_;
}

std::optional<ConnectionFigures> ConnectionSlot::figures() const {
  platform::MutexLock lock(mutex_);
  if (!connection_) return std::nullopt;
  return figures_of(*connection_);
}

// Calls done on the connection's executor, not the caller's, and does not call it at all when the
// slot is empty.
void ConnectionSlot::read_figures(std::function<void(const ConnectionFigures&)> done) const {
  auto current = connection();
  if (!current) return;
  // Fetched first because the lambda below moves the pointer away, and the order of argument
  // evaluation is not fixed.
  const asio::any_io_executor executor = current->executor();
  asio::post(executor, [current = std::move(current), done = std::move(done)] {
    done(figures_of(*current));
  });
}

LinkStatsHandle attach_connection_stats(const LinkStatsOptions& options,
                                        std::shared_ptr<quic::Connection> connection) {
  LinkStatsHandle handle;
  handle.slot = std::make_shared<ConnectionSlot>(std::move(connection));
  // Captures the slot, not the connection, so it reads the new connection after a rebind.
  handle.read_figures = [slot = handle.slot] { return slot->figures(); };
  handle.stats = options.reuse ? options.reuse : std::make_shared<LinkStats>();
  handle.report_every = options.report_every;
  handle.video_rate_kbps = options.video_rate_kbps;
  if (options.observer) options.observer(handle.slot);
  return handle;
}

std::optional<quic::ConnectionStats> rebind_connection_stats(
    LinkStatsHandle& handle, std::shared_ptr<quic::Connection> connection) {
  // A handle made without a connection gets its slot here; an existing slot must be kept, since
  // others share it.
  if (!handle.slot) {
    handle.slot = std::make_shared<ConnectionSlot>(nullptr);
    handle.read_figures = [slot = handle.slot] { return slot->figures(); };
  }
  return handle.slot->rebind(std::move(connection));
}

}  // namespace tavren::media
