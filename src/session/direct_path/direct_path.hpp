#pragma once

// What the session holds of the direct path: the punch it starts once the host accepted,
// the attach and redial tasks and their results, the retry bookkeeping, and the connection
// and streams of a move. It decides; the session carries a move out.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/cancellation_signal.hpp>

#include "platform/clock.hpp"
#include "platform/cross_thread_signal.hpp"
#include "protocol/stun/candidate.hpp"
#include "quic/connection.hpp"
#include "quic/stream.hpp"
#include "session/direct_path/attach_on_direct_path.hpp"
#include "session/direct_path/direct_path_retry.hpp"
#include "session/direct_path/direct_path_summary.hpp"
#include "session/direct_path/punch_task.hpp"
#include "session/direct_path/redial_direct_path.hpp"
#include "session/direct_path/round_trip_reading.hpp"
#include "session/direct_path/session_punch.hpp"

namespace tavren::session {

// The host took this session's media onto a direct connection, on `lane`.
struct DirectAttach {
  std::shared_ptr<quic::Connection> direct;
  quic::Stream lane;
};

// Threads: the session's strand; its punch, attach and redial tasks report through queues.
class DirectPath {
 public:
  DirectPath(asio::any_io_executor executor, std::string session, std::string media_token,
             PunchTiming timing, platform::MonotonicNow now, bool p2p_media,
             RoundTripReading round_trip);

  // After the host accepted: pairs both ends' candidates and starts the punch; redials go
  // out over `relay`, the connection handle. Its results wake `wake`.
  void open(DirectPathState state, const std::vector<protocol::Candidate>& host_candidates,
            std::shared_ptr<quic::Connection> relay,
            const std::shared_ptr<platform::CrossThreadSignal>& wake);

  struct Polled {
    bool handled = false;
    std::optional<DirectAttach> attached;  // for the session to move media onto
  };
  // The punch result, the attach outcome and the redial result, in that order: handles the
  // first that is ready.
  Polled poll();
  // The session moved media onto `direct`; `retired` is the sending side it left behind,
  // kept open until the end, and `stream_messages` the first media stream's count then.
  void moved_to(std::shared_ptr<quic::Connection> direct, quic::Stream retired,
                uint64_t stream_messages);
  // Every tick: why media should leave the direct connection (it went quiet or closed), or
  // a redial when one is due.
  std::optional<std::string> check();
  // Closes the direct connection, puts the relay's sending side back into `sending` and
  // gives the connection media left.
  std::shared_ptr<quic::Connection> fall_back(quic::Stream& sending);

  // An echo's round trip; it counts towards the relay's typical one only while media runs
  // there.
  void note_echo_round_trip(uint32_t rtt_ms);
  bool on_relay() const { return retry_.on_relay(); }
  std::vector<uint32_t> relay_rtts() const;
  // What readers started on direct connections count, and the tasks to stop at the end.
  const std::shared_ptr<std::atomic<uint64_t>>& stream_messages() const { return stream_messages_; }
  void keep_task(std::shared_ptr<asio::cancellation_signal> task);

  DirectPathSummary summary() const;
  // Stops the tasks started on direct connections, drops the retired sending sides and
  // closes the direct connection (code 0), whether or not media ever moved there.
  void close();

 private:
  uint64_t now_ms() const;
  void back_off();
  void log_next_try(uint64_t now) const;
  void start_attach(std::shared_ptr<quic::Connection> connection);
  void on_punch_result(PunchResult result);
  void on_redial_result(RedialResult result);
  bool redial_allowed() const;
  void start_redial();

  asio::any_io_executor executor_;
  std::string session_;
  std::string media_token_;
  PunchTiming timing_;
  platform::MonotonicNow now_;
  bool p2p_media_;  // media may move to a direct path
  RoundTripReading round_trip_;
  std::shared_ptr<quic::Connection> relay_;
  std::optional<SessionPunch> punch_;  // from the opening on
  bool punch_open_ = false;            // the punch task may still report
  std::vector<protocol::PairOutcome> opening_outcomes_;
  DirectPathRetryState retry_;
  std::chrono::steady_clock::time_point origin_;  // of the retry state's times
  std::optional<AttachOutcomeQueue::Sender> attach_sender_;
  std::optional<AttachOutcomeQueue::Receiver> attach_outcomes_;
  std::optional<RedialResultQueue::Sender> redial_sender_;
  std::optional<RedialResultQueue::Receiver> redial_results_;
  bool attach_in_flight_ = false;
  bool redial_in_flight_ = false;
  // While media runs on it.
  std::shared_ptr<quic::Connection> direct_;
  // Sending sides media left behind, oldest first; kept open until the end.
  std::deque<quic::Stream> retired_;
  std::vector<std::shared_ptr<asio::cancellation_signal>> extra_tasks_;
  std::shared_ptr<std::atomic<uint64_t>> stream_messages_ =
      std::make_shared<std::atomic<uint64_t>>(0);
  uint64_t stream_messages_at_move_ = 0;  // of the first media stream, at the latest move
};

}  // namespace tavren::session
