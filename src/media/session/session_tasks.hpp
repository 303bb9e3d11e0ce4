#pragma once

// The tasks that feed the host-message channel: a stream reader per media stream and a
// datagram receive task per datagram-carrying connection, with the marks they share.

#include <chrono>
#include <cstdint>
#include <memory>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>

#include "media/datagram/datagram_cells.hpp"
#include "media/decode/frame_arrivals.hpp"
#include "media/link_stats.hpp"
#include "media/session/host_message_channel.hpp"
#include "media/session/media_marks.hpp"
#include "media/session/video_admission.hpp"
#include "platform/cross_thread_signal.hpp"
#include "quic/connection.hpp"
#include "quic/stream.hpp"

namespace tavren::media {

// Threads: the tasks run on the session's strand; the marks and counters they share with
// the session are atomic cells.
class HostFeeds {
 public:
  HostFeeds(asio::any_io_executor executor, std::shared_ptr<FrameArrivals> arrivals,
            SessionNow now);

  // Counted by the datagram tasks, read by the video gate and the statistics line.
  const std::shared_ptr<DatagramCounters>& datagram_counters() const { return datagram_counters_; }

  // The first media stream: its messages are counted, and the end waits for its reader.
  void read_first_stream(quic::Stream stream, HostMessageChannel& channel);
  // A media stream of a direct connection, counted in `count`.
  void read_stream(quic::Stream stream, HostMessageChannel& channel,
                   std::shared_ptr<StreamMessageCount> count);
  // The relay connection's datagrams; stopped by stop_datagrams.
  void receive_relay_datagrams(std::shared_ptr<quic::Connection> connection,
                               HostMessageChannel& channel, std::shared_ptr<LinkStats> stats);
  // A direct connection's datagrams; gives the signal that aborts the task.
  std::shared_ptr<asio::cancellation_signal> receive_datagrams(
      std::shared_ptr<quic::Connection> connection, HostMessageChannel& channel,
      std::shared_ptr<LinkStats> stats);

  // Messages the first media stream delivered.
  uint64_t first_stream_messages() const { return first_stream_messages_->load(); }
  void stop_datagrams();
  // The first stream's reader ended, or `grace` passed.
  asio::awaitable<void> wait_first_reader(std::chrono::milliseconds grace);

 private:
  void spawn_reader(quic::Stream stream, HostMessageChannel& channel,
                    std::shared_ptr<StreamMessageCount> count,
                    std::shared_ptr<platform::CrossThreadSignal> done);

  asio::any_io_executor executor_;
  std::shared_ptr<FrameArrivals> arrivals_;
  SessionNow now_;
  std::shared_ptr<StreamPtsMark> stream_pts_ = std::make_shared<StreamPtsMark>();
  std::shared_ptr<DatagramFrameMark> frame_mark_ = std::make_shared<DatagramFrameMark>();
  std::shared_ptr<DatagramCounters> datagram_counters_ = std::make_shared<DatagramCounters>();
  std::shared_ptr<StreamMessageCount> first_stream_messages_ =
      std::make_shared<StreamMessageCount>(0);
  std::shared_ptr<platform::CrossThreadSignal> first_reader_done_;
  std::shared_ptr<asio::cancellation_signal> relay_datagrams_;
};

}  // namespace tavren::media
