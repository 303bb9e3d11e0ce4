#include "media/session/run_media_session.hpp"

namespace tavren::media {

asio::awaitable<Result<SessionReport>> run_media_session(MediaSessionStart start) {
  (void)start;
  co_return Error("media session: not built yet");
}

}  // namespace tavren::media
