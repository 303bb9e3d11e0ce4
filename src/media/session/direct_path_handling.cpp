#include <utility>

#include "env/log.hpp"
#include "env/log_targets.hpp"
#include "media/session/media_session.hpp"
#include "session/connection_totals.hpp"

// The session's part in the direct path: starting it once the host accepted, and carrying
// out the moves of media onto a won connection and back to the relay that it decides.

namespace tavren::media {

// The statistics line and the link reports count from the connection media now runs on.
void MediaSession::rebind_link(std::shared_ptr<quic::Connection> connection) {
  if (auto stats = reporter_.rebind(std::move(connection))) statistics_.rebase(*stats);
}

asio::awaitable<void> MediaSession::move_to_direct(session::DirectAttach attached) {
  const std::shared_ptr<quic::Connection> direct = std::move(attached.direct);
  if (!channel_->closed()) {
    feeds_.read_stream(attached.lane, *channel_, direct_.stream_messages());
    if (datagram_video_ || datagram_audio_) {
      direct_.keep_task(feeds_.receive_datagrams(direct, *channel_, reporter_.stats()));
    }
  }
  quic::Stream retired = std::exchange(sending_, std::move(attached.lane));
  const std::string peer = protocol::to_string(direct->remote_address());
  TAVREN_LOG_INFO(log::kMediaPipelineTarget, "p2p: this session's media moved to the direct path",
                  {{"peer", peer}});
  const uint64_t stream_messages = feeds_.first_stream_messages();
  rebind_link(direct);
  // The input and clipboard lanes follow the media.
  auto lanes = lanes_.move_to(direct);
  co_await std::move(lanes);
  direct_.moved_to(direct, std::move(retired), stream_messages);
}

asio::awaitable<void> MediaSession::fall_back_to_relay(const std::string& why) {
  const std::shared_ptr<quic::Connection> direct = direct_.fall_back(sending_);
  // The relay connection carries the media stream whether or not it takes datagrams.
  rebind_link(path_.connection);
  auto lanes = lanes_.move_to(path_.datagrams);
  co_await std::move(lanes);
  echo_.forget();
  TAVREN_LOG_WARN(log::kMediaPipelineTarget,
                  "p2p: the direct path failed; this session's media is back on the relay",
                  {{"why", why}, {"peer", protocol::to_string(direct->remote_address())}});
}

// After the host accepted: pairs both ends' candidates and starts the punch when the path
// has a probe channel and a pair; prepares the retry bookkeeping and the result channels.
void MediaSession::open_direct_path(const std::vector<protocol::Candidate>& host_candidates) {
  direct_.open(std::move(path_.direct), host_candidates, path_.datagrams, wake_);
}

asio::awaitable<bool> MediaSession::poll_direct_path() {
  session::DirectPath::Polled polled = direct_.poll();
  if (polled.attached) {
    auto moving = move_to_direct(std::move(*polled.attached));
    co_await std::move(moving);
  }
  co_return polled.handled;
}

asio::awaitable<void> MediaSession::check_direct_path() {
  if (const std::optional<std::string> why = direct_.check()) {
    auto falling = fall_back_to_relay(*why);
    co_await std::move(falling);
  }
}

// The end: the direct connection's totals when media ended on it.
void MediaSession::log_direct_totals() const {
  if (!direct_.on_relay()) session::log_connection_totals("client-direct", lanes_.connection());
}

}  // namespace tavren::media
