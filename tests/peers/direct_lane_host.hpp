#pragma once

// The host's end of the direct path's lanes (attach, kind 5; redial, kind 6): it reads the
// kind byte and one request, records them, and answers as told. Read and written here from
// the lane format itself, apart from the client's encoders.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "quic/connection.hpp"

namespace tavren::testing {

enum class LaneReply {
  Agree,     // index 0
  Refuse,    // index 1
  BadIndex,  // index 2
  Oversize,  // a frame announcing 65 bytes
  Silent,    // no answer, lane left open
};

struct LaneRequest {
  uint8_t kind = 0;
  std::string session;
  std::string media_token;
};

class DirectLaneHost {
 public:
  explicit DirectLaneHost(LaneReply reply = LaneReply::Agree) : state_(std::make_shared<State>()) {
    state_->reply = reply;
  }

  void set_reply(LaneReply reply);
  std::vector<LaneRequest> requests() const;
  using LaneHandler =
      std::function<asio::awaitable<void>(std::shared_ptr<quic::Connection>, quic::Stream)>;
  // Lanes of other kinds, after their kind byte was read.
  using OtherLaneHandler = std::function<asio::awaitable<void>(
      uint8_t kind, std::shared_ptr<quic::Connection>, quic::Stream)>;
  // What a QuicPeer runs for each stream the viewer opens. After an agreed attach the lane
  // is handed to `after_attach`, when set; set the hooks before asking for the handler.
  LaneHandler handler() const;
  LaneHandler after_attach;
  OtherLaneHandler other_lanes;  // none: such lanes are dropped

 private:
  struct State {
    mutable std::mutex mutex;
    LaneReply reply = LaneReply::Agree;
    std::vector<LaneRequest> requests;
  };
  static asio::awaitable<void> serve(std::shared_ptr<State> state, LaneHandler after_attach,
                                     OtherLaneHandler other_lanes,
                                     std::shared_ptr<quic::Connection> connection,
                                     quic::Stream lane);
  std::shared_ptr<State> state_;
};

}  // namespace tavren::testing
