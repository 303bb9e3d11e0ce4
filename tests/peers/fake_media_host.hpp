#pragma once

// A media host on loopback speaking vesk-media/1: the first stream a client opens on a
// connection is the media stream, played by the script, which records every message; every
// later stream is a lane, served and recorded by `lanes()`.

#include <memory>
#include <string>

#include "peers/fake_lane_host.hpp"
#include "peers/media_host_script.hpp"
#include "peers/quic_peer.hpp"
#include "protocol/control/session_grant.hpp"

namespace tavren::testing {

struct FakeMediaHostOptions {
  std::string certificate = "host";  // a certificate of session_pki()
  protocol::SocketAddress bind = {protocol::IpAddress::v4(127, 0, 0, 1), 0};
  // Null: the opening exchange with the default acceptance.
  std::shared_ptr<MediaHostScript> script;
};

class FakeMediaHost {
 public:
  explicit FakeMediaHost(FakeMediaHostOptions options = {});
  ~FakeMediaHost();

  protocol::SocketAddress address() const { return peer_->address(); }
  const MediaHostRecord& record() const { return *record_; }
  LaneHost& lanes() { return *lanes_; }
  QuicPeer& peer() { return *peer_; }
  // The SHA-256 pin of the certificate the host presents.
  std::string pin() const { return pin_; }

 private:
  std::shared_ptr<MediaHostRecord> record_ = std::make_shared<MediaHostRecord>();
  std::shared_ptr<MediaHostScript> script_;
  std::shared_ptr<LaneHost> lanes_ = std::make_shared<LaneHost>();
  std::string pin_;
  std::unique_ptr<QuicPeer> peer_;
};

// Plays `script` on a stream with `record`: what a host does once its stream is open.
asio::awaitable<void> play_media_host(std::shared_ptr<MediaHostScript> script,
                                      std::shared_ptr<MediaHostRecord> record,
                                      std::shared_ptr<quic::Connection> connection,
                                      quic::Stream stream);

// A grant of session "session-7" with media token "token-1" straight to `host`, pinned.
protocol::SessionGrant direct_grant(const FakeMediaHost& host);

}  // namespace tavren::testing
