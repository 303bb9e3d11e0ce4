/*
 * Runs a peer that sorts each incoming stream by its id: stream 0 of a connection goes to the
 * script, and the others go to the shared LaneHost. The script writes to one record and the lanes
 * to another, and a test reads both through the host object. direct_grant() turns a running host
 * into a grant that a client can connect with.
 */
#include "peers/fake_media_host.hpp"

#include "peers/session_pki.hpp"
#include "trust/pin.hpp"

namespace tavren::testing {

asio::awaitable<void> play_media_host(std::shared_ptr<MediaHostScript> script,
                                      std::shared_ptr<MediaHostRecord> record,
                                      std::shared_ptr<quic::Connection> connection,
                                      quic::Stream stream) {
  MediaHostStream host(std::move(connection), std::move(stream), std::move(record));
  co_await script->play(host);
}

namespace {

asio::awaitable<void> serve_lane(std::shared_ptr<LaneHost> lanes, quic::Stream stream) {
  co_await lanes->serve(std::move(stream));
}

}  // namespace

FakeMediaHost::FakeMediaHost(FakeMediaHostOptions options)
    : script_(options.script ? options.script : std::make_shared<AcceptingScript>()),
      pin_(trust::certificate_sha256_hex(session_pki()[options.certificate].der)) {
  QuicPeerOptions peer = session_peer_options(options.certificate, "vesk-media/1");
  peer.bind = options.bind;
  // Captures shared pointers rather than `this`, so a stream still being served does not depend on
  // the host object.
  peer.on_connection_stream = [script = script_, record = record_, lanes = lanes_](
                                  std::shared_ptr<quic::Connection> connection,
                                  quic::Stream stream) -> asio::awaitable<void> {
    // The client opens the media stream first: it has the connection's first stream id.
    if (stream.id() == 0) {
      // The lambda is no coroutine itself; it passes on one that holds its arguments by value, so
      // its captures need not last.
      return play_media_host(script, record, std::move(connection), std::move(stream));
    }
    return serve_lane(lanes, std::move(stream));
  };
  peer_ = std::make_unique<QuicPeer>(std::move(peer));
}

FakeMediaHost::~FakeMediaHost() {
  // Lanes hold streams of the peer's io_context: let go of them before the peer goes.
  lanes_->drop_lanes();
  peer_.reset();
}

protocol::SessionGrant direct_grant(const FakeMediaHost& host) {
  protocol::NativeHandoff native;
  native.media_token = "token-1";
  // Asked of the running peer, as the default bind port of 0 leaves the choice to the system.
  native.relay_endpoint = protocol::to_string(host.address());
  native.host_cert_sha256 = host.pin();
  protocol::SessionGrant grant;
  grant.session = protocol::SessionId("session-7");
  grant.handoff.value = native;
  return grant;
}

}  // namespace tavren::testing
