#pragma once

// A broker on loopback for tests, on the QUIC test kit: it answers each request of a
// control stream from a script, and records every request frame byte for byte. Replies
// are written here by hand, as a broker writes them, never by the client's encoders.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "peers/quic_peer.hpp"
#include "protocol/net_address.hpp"

namespace tavren::testing {

// What the fake broker does with one request it received.
struct BrokerAnswer {
  enum class Kind {
    Send,             // writes `bytes` and waits for the next request
    Silent,           // says nothing more and keeps the stream and connection open
    Finish,           // ends its side of the stream
    Reset,            // resets its side of the stream
    CloseConnection,  // closes the connection with an application error
  };
  Kind kind = Kind::Silent;
  std::vector<uint8_t> bytes;

  // One control frame holding `body`.
  static BrokerAnswer reply(std::string_view body);
  // Bytes as they are: a header announcing more than the bound, a torn frame.
  static BrokerAnswer raw(std::vector<uint8_t> bytes);
  static BrokerAnswer silent() { return {Kind::Silent, {}}; }
  static BrokerAnswer finish() { return {Kind::Finish, {}}; }
  static BrokerAnswer reset() { return {Kind::Reset, {}}; }
  static BrokerAnswer close_connection() { return {Kind::CloseConnection, {}}; }
};

// The four-byte big-endian length of `body`, then `body`.
std::vector<uint8_t> control_frame(std::string_view body);

// Reply documents in the broker's compact JSON.
std::string authenticated_reply(std::string_view client, std::string_view tenant);
std::string granted_reply(std::string_view grant);
std::string error_reply(std::string_view code, std::string_view message);

// A native, direct grant: session "session-1", host "host-1", desktop "dev-desktop",
// expiry 1906502400000, media token "media-token", endpoint "127.0.0.1:4433", no pin,
// p2p true, p2p_local false, any relay family.
std::string sample_grant();

struct FakeBrokerOptions {
  // One answer per request on a control stream, in order; after the last, silence.
  std::vector<BrokerAnswer> answers;
  // Present a certificate chained to a root the client does not trust.
  bool foreign_certificate = false;
  protocol::SocketAddress bind = {protocol::IpAddress::v4(127, 0, 0, 1), 0};
};

class FakeBroker {
 public:
  explicit FakeBroker(FakeBrokerOptions options);
  ~FakeBroker();
  FakeBroker(const FakeBroker&) = delete;
  FakeBroker& operator=(const FakeBroker&) = delete;

  // Authenticated, the grant, then the end of its side after Bye.
  static FakeBrokerOptions granting(std::string grant = sample_grant());
  // The root the broker's certificate chains to, as a PEM file (for TAVREN_TLS_ROOTS).
  static std::filesystem::path trusted_root();

  protocol::SocketAddress address() const { return peer_->address(); }
  // Every request frame received, header and body, in order of arrival.
  std::vector<std::vector<uint8_t>> requests() const;
  // Waits until `count` requests have arrived.
  bool wait_for_requests(size_t count,
                         std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) const;
  // Waits until `count` connections have closed, whoever closed them.
  bool wait_for_closed_connections(
      unsigned count, std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::unique_ptr<QuicPeer> peer_;  // after the state: it goes first
};

}  // namespace tavren::testing
