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

FakeMediaHost::FakeMediaHost(FakeMediaHostOptions options)
    : script_(options.script ? options.script : std::make_shared<AcceptingScript>()),
      pin_(trust::certificate_sha256_hex(session_pki()[options.certificate].der)) {
  QuicPeerOptions peer = session_peer_options(options.certificate, "vesk-media/1");
  peer.bind = options.bind;
  peer.on_connection_stream = [script = script_, record = record_](
                                  std::shared_ptr<quic::Connection> connection,
                                  quic::Stream stream) {
    return play_media_host(script, record, std::move(connection), std::move(stream));
  };
  peer_ = std::make_unique<QuicPeer>(std::move(peer));
}

}  // namespace tavren::testing
