#pragma once

#include <memory>

#include "platform/mutex.hpp"
#include "quic/connection.hpp"
#include "quic/endpoint.hpp"

namespace tavren::media {

// Lets a capture end a session that does not close when asked: closing the session's
// connection fails every wait the session has on it, so it runs its own end (and joins its
// decode thread) instead of being torn down with the runtime.
// Threads: watched from the session's start, cut from the capture's thread; the fields
// below the mutex are guarded by it.
class SessionCutoff {
 public:
  // The session's connection and the endpoint it runs on, once open; closed at once when
  // the cut came first.
  void watch(const quic::SharedEndpoint& endpoint,
             const std::shared_ptr<quic::Connection>& connection);
  // Closes the watched connection on its endpoint's strand.
  void cut();

 private:
  using Watched = std::pair<quic::SharedEndpoint, std::shared_ptr<quic::Connection>>;
  static void close_on_its_strand(const Watched& watched);

  platform::Mutex mutex_;
  bool cut_ TAVREN_GUARDED_BY(mutex_) = false;
  std::weak_ptr<quic::Endpoint> endpoint_ TAVREN_GUARDED_BY(mutex_);
  std::weak_ptr<quic::Connection> connection_ TAVREN_GUARDED_BY(mutex_);
};

}  // namespace tavren::media
