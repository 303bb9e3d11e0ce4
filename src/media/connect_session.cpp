#include "media/connect_session.hpp"

namespace tavren::media {

asio::awaitable<Result<CaptureSummary>> connect_session(
    CaptureSessionInputs& inputs, const session::ConnectEnvironment& environment) {
  auto opening = session::open_media_path(inputs.grant, environment);
  auto path = co_await std::move(opening);
  if (!path.ok()) co_return std::move(path).error();
  co_return Error("the media session is not available in this build yet");
}

}  // namespace tavren::media
