#pragma once

// The session's handle on the shared link statistics and on whatever connection currently
// carries the media.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "media/link_stats.hpp"
#include "platform/mutex.hpp"
#include "quic/connection.hpp"

namespace tavren::media {

// The figures of the carrying connection that a link report needs.
struct ConnectionFigures {
  std::chrono::nanoseconds rtt{0};
  uint64_t packets_lost = 0;
  uint64_t packets_sent = 0;
  friend bool operator==(const ConnectionFigures&, const ConnectionFigures&) = default;
};

// The connection media currently runs on; rebound when media moves between paths.
// Threads: rebound on the session's strand, read from the window's thread; the connection
// is guarded by the mutex.
class ConnectionSlot {
 public:
  explicit ConnectionSlot(std::shared_ptr<quic::Connection> connection)
      : connection_(std::move(connection)) {}

  // The previous connection is released; gives the new one's statistics.
  std::optional<quic::ConnectionStats> rebind(std::shared_ptr<quic::Connection> connection);
  std::shared_ptr<quic::Connection> connection() const;
  // Nothing while the slot is empty. On the connection's executor.
  std::optional<ConnectionFigures> figures() const;
  // From any thread: reads the figures on the connection's executor and hands them to `done`
  // there; nothing happens while the slot is empty.
  void read_figures(std::function<void(const ConnectionFigures&)> done) const;

 private:
  mutable platform::Mutex mutex_;
  std::shared_ptr<quic::Connection> connection_ TAVREN_GUARDED_BY(mutex_);
};

struct LinkStatsOptions {
  // A record from an earlier attempt, so that a window keeps seeing the same one.
  std::shared_ptr<LinkStats> reuse;
  // Handed the slot, so that its owner can read the current connection itself.
  std::function<void(std::shared_ptr<ConnectionSlot>)> observer;
  uint64_t report_every = 30;
  uint32_t video_rate_kbps = 50000;
};

// The figures of the connection in the slot; nothing while it is empty.
using ConnectionFiguresReader = std::function<std::optional<ConnectionFigures>()>;

struct LinkStatsHandle {
  std::shared_ptr<LinkStats> stats;
  uint64_t report_every = 30;  // a link report after every this-many admitted video packets
  uint32_t video_rate_kbps = 50000;
  std::shared_ptr<ConnectionSlot> slot;
  // Reads the slot; a test may put scripted figures in its place.
  ConnectionFiguresReader read_figures;
  bool rate_limit = false;  // the video rate bucket
};

LinkStatsHandle attach_connection_stats(const LinkStatsOptions& options,
                                        std::shared_ptr<quic::Connection> connection);

std::optional<quic::ConnectionStats> rebind_connection_stats(
    LinkStatsHandle& handle, std::shared_ptr<quic::Connection> connection);

}  // namespace tavren::media
