#include "media/session/direct_path_handling.hpp"

#include <utility>

#include "env/log.hpp"
#include "env/log_targets.hpp"
#include "media/lanes/move_lanes_to_path.hpp"
#include "media/session/media_session.hpp"
#include "media/session/session_tasks.hpp"

namespace tavren::media {
namespace {

// The statistics line and the link reports count from the connection media now runs on.
void rebind_link(MediaSessionState& s, std::shared_ptr<quic::Connection> connection) {
  if (auto stats = s.reporter.rebind(std::move(connection))) s.statistics.rebase(*stats);
}

// The input and clipboard lanes follow the media.
asio::awaitable<void> move_session_lanes(MediaSessionState& s,
                                         std::shared_ptr<quic::Connection> connection) {
  std::optional<InputLaneReplacements::Sender> input;
  if (s.lanes.input) input.emplace(s.lanes.input->replacements);
  ClipboardLaneControl* clipboard = s.lanes.clipboard ? &*s.lanes.clipboard : nullptr;
  auto moving = move_lanes_to_path(std::move(connection), std::move(input), clipboard);
  co_await std::move(moving);
}

void start_direct_readers(MediaSessionState& s, const std::shared_ptr<quic::Connection>& direct,
                          const quic::Stream& lane) {
  if (s.channel->closed()) return;
  spawn_stream_reader(s, lane, s.direct.stream_messages(), nullptr);
  if (s.datagram_video || s.datagram_audio) s.direct.keep_task(spawn_datagram_receiver(s, direct));
}

asio::awaitable<void> move_to_direct(MediaSessionState& s, DirectAttach attached) {
  const std::shared_ptr<quic::Connection> direct = std::move(attached.direct);
  start_direct_readers(s, direct, attached.lane);
  quic::Stream retired = std::exchange(s.sending, std::move(attached.lane));
  const std::string peer = protocol::to_string(direct->remote_address());
  TAVREN_LOG_INFO(log::kMediaPipelineTarget, "p2p: this session's media moved to the direct path",
                  {{"peer", peer}});
  const uint64_t stream_messages = s.stream_messages->load();
  rebind_link(s, direct);
  auto lanes = move_session_lanes(s, direct);
  co_await std::move(lanes);
  s.lanes.connection = direct;
  s.direct.moved_to(direct, std::move(retired), stream_messages);
}

asio::awaitable<void> fall_back_to_relay(MediaSessionState& s, const std::string& why) {
  const std::shared_ptr<quic::Connection> direct = s.direct.fall_back(s.sending);
  const auto& handle = s.path.datagrams;
  s.lanes.connection = handle;
  // The relay connection carries the media stream whether or not it takes datagrams.
  rebind_link(s, s.path.connection);
  if (handle) {
    auto lanes = move_session_lanes(s, handle);
    co_await std::move(lanes);
  }
  s.echo.forget();
  TAVREN_LOG_WARN(log::kMediaPipelineTarget,
                  "p2p: the direct path failed; this session's media is back on the relay",
                  {{"why", why}, {"peer", protocol::to_string(direct->remote_address())}});
}

}  // namespace

void open_direct_path(MediaSessionState& s,
                      const std::vector<protocol::Candidate>& host_candidates) {
  s.direct.open(std::move(s.path.direct), host_candidates, s.path.datagrams, s.wake);
}

asio::awaitable<bool> poll_direct_path(MediaSessionState& s) {
  DirectPath::Polled polled = s.direct.poll();
  if (polled.attached) {
    auto moving = move_to_direct(s, std::move(*polled.attached));
    co_await std::move(moving);
  }
  co_return polled.handled;
}

asio::awaitable<void> check_direct_path(MediaSessionState& s) {
  if (const std::optional<std::string> why = s.direct.check()) {
    auto falling = fall_back_to_relay(s, *why);
    co_await std::move(falling);
  }
}

void log_direct_totals(const MediaSessionState& s) {
  if (!s.direct.on_relay()) log_connection_totals("client-direct", s.lanes.connection);
}

}  // namespace tavren::media
