#pragma once

// The host's side of the media lanes on loopback: it takes every lane the client opens,
// reads the kind byte first, records what arrives on it, and answers as a test tells it.
// It reads the lane framing and bodies with its own code.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "peers/quic_peer.hpp"
#include "protocol/media/input_event.hpp"

namespace tavren::testing {

inline constexpr uint8_t kClipboardLaneByte = 1;
inline constexpr uint8_t kInputLaneByte = 2;
inline constexpr uint8_t kTypeLaneByte = 7;

// How the host answers a type request.
struct TypingAnswer {
  enum class Kind {
    Typed,    // Typed {count}
    Refused,  // Refused {count, reason}
    Silent,   // keeps the lane open and never answers
    Close,    // ends its side without an answer
    Raw,      // `raw` as the whole lane message body
  };
  Kind kind = Kind::Typed;
  uint32_t count = 0;
  std::string reason;
  std::vector<uint8_t> raw;

  static TypingAnswer typed(uint32_t chars) { return {Kind::Typed, chars, {}, {}}; }
  static TypingAnswer refused(uint32_t typed, std::string reason) {
    return {Kind::Refused, typed, std::move(reason), {}};
  }
  static TypingAnswer of(Kind kind) { return {kind, 0, {}, {}}; }
  static TypingAnswer raw_reply(std::vector<uint8_t> body) {
    return {Kind::Raw, 0, {}, std::move(body)};
  }
};

// One clipboard lane message as it arrived: the form index and the bytes field.
struct ReceivedClipboard {
  uint32_t form = 0;
  std::vector<uint8_t> bytes;
};

// What a host does on the lanes of one or more connections, apart from its networking.
class LaneHost {
 public:
  LaneHost();
  LaneHost(const LaneHost&) = delete;
  LaneHost& operator=(const LaneHost&) = delete;

  // Serves one lane the client opened: its kind byte first, then what that kind carries.
  asio::awaitable<void> serve(quic::Stream lane);
  // Lets go of every lane; for the owner of the io_context the lanes run on, before it goes.
  void drop_lanes();

  // The first byte of every lane, in the order the lanes arrived.
  std::vector<uint8_t> lane_kinds() const;
  std::vector<protocol::InputEvent> input() const;
  size_t input_count() const;
  // When each input event was read, on the host's clock (steady).
  std::vector<std::chrono::steady_clock::time_point> input_times() const;
  // For each input event, the lane it came on: its place among all lanes, from 0.
  std::vector<size_t> input_lanes() const;
  // Lanes whose client side has ended or failed.
  size_t lanes_ended() const;
  // Lanes that sent a message that is not one InputEvent, or a frame cut short.
  size_t malformed_input() const;
  std::vector<ReceivedClipboard> clipboard() const;
  size_t clipboard_count() const;
  std::vector<std::string> type_requests() const;
  // Lanes failed with fail_lanes whose stop the client has answered by resetting its side.
  size_t failed_lanes_answered() const;

  // Waits until `condition` (which may call the getters above) holds.
  bool wait_for(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) const;

  void set_typing_answer(TypingAnswer answer);
  // One lane message (its length, then `body`) on the newest open clipboard lane, or on
  // the oldest.
  void send_clipboard_body(std::vector<uint8_t> body, bool on_oldest = false);
  // A bare length header on the newest clipboard lane, as the start of a longer message.
  void send_clipboard_length(uint32_t length);
  // Every clipboard lane that opens from now on gets this lane message body first, as a host
  // sends its clipboard the moment the lane is there.
  void greet_clipboard_lanes(std::vector<uint8_t> body);
  // Ends the host's side of every clipboard lane; until then a clipboard lane stays open
  // for the host's updates after the client's side ended.
  void finish_clipboard_lanes();
  // Stops reading and resets every open lane of that kind, as a host that drops it does.
  void fail_lanes(uint8_t kind);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// A host on loopback that takes every stream a client opens as a lane.
class FakeLaneHost : public LaneHost {
 public:
  explicit FakeLaneHost(const std::string& certificate = "host");
  ~FakeLaneHost();

  protocol::SocketAddress address() const { return peer_->address(); }
  // The SHA-256 pin of the certificate the host presents.
  const std::string& pin() const { return pin_; }
  QuicPeer& peer() { return *peer_; }

 private:
  std::string pin_;
  std::unique_ptr<QuicPeer> peer_;
};

// A clipboard lane message body: the form index, then the bytes as a u64-counted string.
std::vector<uint8_t> clipboard_body(uint32_t form, const std::vector<uint8_t>& bytes);

}  // namespace tavren::testing
