/*
 * Closes a session's connection on request from another thread. The flag and the pointers change
 * under one mutex, so whichever of watch() and cut() comes second sees what the first left and
 * does the closing.
 */
#include "media/session/session_cutoff.hpp"

#include <asio/post.hpp>

namespace tavren::media {

void SessionCutoff::watch(const quic::SharedEndpoint& endpoint,
                          const std::shared_ptr<quic::Connection>& connection) {
  bool close_now = false;
  {
    platform::MutexLock lock(mutex_);
    endpoint_ = endpoint;
    connection_ = connection;
    close_now = cut_;
  }
  if (close_now) close_on_its_strand({endpoint, connection});
}

void SessionCutoff::cut() {
  Watched watched;
  {
    platform::MutexLock lock(mutex_);
    cut_ = true;
    watched = {endpoint_.lock(), connection_.lock()};
  }
  close_on_its_strand(watched);
}

void SessionCutoff::close_on_its_strand(const Watched& watched) {
  const auto& endpoint = watched.first;
  const std::shared_ptr<quic::Connection>& connection = watched.second;
  // Nothing was watched yet, or it is already gone.
  if (!endpoint || !connection) return;
  // The capture keeps the connection alive until the close runs.
  asio::post(endpoint->strand(), [connection] { connection->close(0, "capture ended"); });
}

}  // namespace tavren::media
