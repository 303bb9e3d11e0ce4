#pragma once

#include <memory>
#include <string>

#include "quic/certificate_verifier.hpp"
#include "quic/transport_settings.hpp"

namespace tavren::quic {

// The TLS 1.3 client set-up of a connection joined with its transport settings: one
// application protocol, one way of checking the server, no client certificate.
struct ClientConfig {
  std::string alpn;
  CertificateVerifier verifier;
  std::shared_ptr<const TransportSettings> transport;
};

using SharedClientConfig = std::shared_ptr<const ClientConfig>;

}  // namespace tavren::quic
