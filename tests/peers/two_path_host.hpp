#pragma once

// A media host reached both through the fake relay and directly. It offers the viewer one
// candidate that never answers and probes the viewer from a second socket, so that the
// viewer learns that socket as a peer-reflexive pair, punches to it, shakes hands there
// and attaches its media. It sends a numbered video frame every period on whichever path
// carries its media, answers redials on the relay connection, and loses its direct path
// on command.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "peers/direct_lane_host.hpp"
#include "peers/media_host_script.hpp"
#include "peers/punching_peer.hpp"

namespace tavren::testing {

struct TwoPathHostOptions {
  std::string key = "media-token";  // the session's media token: keys the STUN messages
  std::chrono::milliseconds period{10};
  // What the relay adds to each echo's round trip.
  std::chrono::milliseconds relay_delay{60};
};

struct SentFrame {
  uint64_t pts_ms = 0;
  std::chrono::steady_clock::time_point at;
  bool direct = false;
};

// The host moved its media: onto a direct lane, or back to the relay.
struct PathSwitch {
  std::chrono::steady_clock::time_point at;
  bool direct = false;
};

// A lane of another kind than attach or redial (input, clipboard), and where it opened.
struct OpenedLane {
  uint8_t kind = 0;
  bool direct = false;
  friend bool operator==(const OpenedLane&, const OpenedLane&) = default;
};

class TwoPathHost {
 public:
  explicit TwoPathHost(TwoPathHostOptions options = {});
  TwoPathHost(const TwoPathHost&) = delete;
  TwoPathHost& operator=(const TwoPathHost&) = delete;

  // For the fake relay: the media stream through it, and the lanes on its connection.
  std::shared_ptr<MediaHostScript> relay_script() const { return relay_script_; }
  DirectLaneHost::LaneHandler relay_lanes() const { return redials_.handler(); }
  // Answers the redial lanes; records them.
  DirectLaneHost& redials() { return redials_; }
  const DirectLaneHost& attaches() const { return attaches_; }
  PunchingPeer& direct_socket() { return *direct_; }
  std::string pin() const { return direct_->pin(); }

  // The host's media goes back to the relay, its direct socket drops whatever arrives
  // and forgets its connections without a word: a NAT mapping that went away.
  void lose_direct_path();
  // The direct socket answers again (a new punch can succeed).
  void restore_direct_path() { direct_->set_silent(false); }

  bool wait_for_media_on(bool direct, std::chrono::milliseconds limit) const;
  std::vector<SentFrame> sent() const;
  std::vector<PathSwitch> switches() const;
  // How each direct connection that carried media ended, as the host saw it.
  std::vector<std::string> direct_endings() const;
  // The viewer's other lanes, in the order they opened.
  std::vector<OpenedLane> lanes() const;
  // What the client sent on every media stream, the direct lanes included.
  const MediaHostRecord& record() const { return *state_->record; }

 private:
  struct State {
    TwoPathHostOptions options;
    std::shared_ptr<MediaHostRecord> record = std::make_shared<MediaHostRecord>();
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool direct_media = false;
    bool left = false;  // the viewer left the session
    uint64_t frames = 0;
    std::vector<SentFrame> sent;
    std::vector<PathSwitch> switches;
    std::vector<std::string> endings;
    std::vector<OpenedLane> lanes;
    void switch_media(bool direct);
  };
  // Records what the client sends on the relay stream and answers its echoes late.
  static asio::awaitable<void> answer_late(std::shared_ptr<State> state, MediaHostStream& stream);
  DirectLaneHost::OtherLaneHandler other_lanes(bool direct) const;
  static asio::awaitable<void> send_frames(std::shared_ptr<State> state, MediaHostStream& stream,
                                           bool direct);
  static asio::awaitable<void> serve_direct_media(std::shared_ptr<State> state,
                                                  std::shared_ptr<quic::Connection> connection,
                                                  quic::Stream lane);

  std::shared_ptr<State> state_ = std::make_shared<State>();
  DirectLaneHost attaches_;
  DirectLaneHost redials_;
  std::unique_ptr<PunchingPeer> offered_;  // the candidate offered, which never answers
  std::unique_ptr<PunchingPeer> direct_;   // the socket that probes and serves
  std::shared_ptr<MediaHostScript> relay_script_;
};

}  // namespace tavren::testing
