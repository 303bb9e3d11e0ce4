#pragma once

// A QUIC server on loopback for tests, on its own thread with its own io_context.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <asio/awaitable.hpp>

#include "protocol/net_address.hpp"
#include "quic/connection.hpp"

namespace tavren::testing {

struct QuicPeerOptions {
  std::string alpn = "vesk-media/1";
  std::string certificate_pem;  // the chain, end entity first
  std::filesystem::path key_path;
  protocol::SocketAddress bind = {protocol::IpAddress::v4(127, 0, 0, 1), 0};
  // Runs for each stream the client opens; the default echoes frames.
  std::function<asio::awaitable<void>(quic::Stream)> on_stream;
  // Takes the place of on_stream where the handler also needs the stream's connection.
  std::function<asio::awaitable<void>(std::shared_ptr<quic::Connection>, quic::Stream)>
      on_connection_stream;
  // Runs once for each connection whose handshake is done, beside the stream handling.
  std::function<asio::awaitable<void>(std::shared_ptr<quic::Connection>)> on_connected;
  bool datagrams = true;       // offer datagrams
  bool echo_datagrams = true;  // send each received datagram back
  bool silent = false;         // drop everything that arrives
  // Sees each datagram first, on the peer's thread; true takes it off QUIC. `send` answers
  // from the peer's socket.
  using RawSend =
      std::function<void(const protocol::SocketAddress& to, std::span<const uint8_t> bytes)>;
  std::function<bool(std::span<const uint8_t> datagram, const protocol::SocketAddress& from,
                     const RawSend& send)>
      divert;
};

class QuicPeer {
 public:
  explicit QuicPeer(QuicPeerOptions options);
  ~QuicPeer();
  QuicPeer(const QuicPeer&) = delete;
  QuicPeer& operator=(const QuicPeer&) = delete;

  protocol::SocketAddress address() const { return address_; }

  // What the last client asked for: its SNI (empty when none) and whether a handshake
  // finished.
  std::string last_server_name() const;
  unsigned handshakes() const { return handshakes_.load(); }
  // Waits until the peer has finished `count` handshakes.
  bool wait_for_handshakes(
      unsigned count, std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) const;
  std::vector<std::vector<uint8_t>> received_datagrams() const;

  // Sends a datagram to every connected client.
  void send_datagram(std::vector<uint8_t> bytes);
  // Closes every connection with an application error code.
  void close_all(uint64_t code, std::string reason);
  // Drops every connection without a word to the clients.
  void abandon_all();
  // One plain UDP datagram from the peer's socket.
  void send_raw(const protocol::SocketAddress& to, std::vector<uint8_t> bytes);

  // The echo of framed messages: header, then payload, each sent back as it came.
  static asio::awaitable<void> echo_frames(quic::Stream stream);

 private:
  struct State;
  asio::awaitable<void> serve(std::shared_ptr<quic::Connection> connection);
  asio::awaitable<void> echo_datagrams(std::shared_ptr<quic::Connection> connection);
  void run_on_peer(std::function<void()> job);

  QuicPeerOptions options_;
  std::shared_ptr<State> state_;
  protocol::SocketAddress address_;
  std::atomic<unsigned> handshakes_{0};
  std::thread thread_;
};

}  // namespace tavren::testing
