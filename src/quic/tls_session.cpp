/*
 * Wraps the GnuTLS calls a QUIC client needs, turning failures into errors that name the step. The
 * credentials are made first and then lent to a client session, which is set up for ngtcp2 and
 * offers a single application protocol. Once the handshake has got that far, the peer's
 * certificates and the chosen protocol can be copied out of the session.
 */
#include "quic/native/tls_session.hpp"

#include <fmt/format.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

namespace tavren::quic {

std::string tls_error_text(int code) {
  return gnutls_strerror(code);
}

Result<TlsCredentials> make_credentials() {
  gnutls_certificate_credentials_t raw = nullptr;
  if (const int rc = gnutls_certificate_allocate_credentials(&raw); rc != GNUTLS_E_SUCCESS) {
    return Error(fmt::format("allocating TLS credentials: {}", tls_error_text(rc)));
  }
  return TlsCredentials(raw);
}

// The list belongs to the session, so the bytes are copied. The chain is empty when the peer
// presented no certificates.
std::vector<trust::Der> peer_certificates(gnutls_session_t session) {
  unsigned count = 0;
  const gnutls_datum_t* list = gnutls_certificate_get_peers(session, &count);
  std::vector<trust::Der> chain;
  for (unsigned i = 0; list != nullptr && i < count; ++i) {
    chain.emplace_back(list[i].data, list[i].data + list[i].size);
  }
  return chain;
}

// Empty when no protocol was agreed.
std::string selected_alpn(gnutls_session_t session) {
  gnutls_datum_t chosen{nullptr, 0};
  if (gnutls_alpn_get_selected_protocol(session, &chosen) != GNUTLS_E_SUCCESS) return {};
  return std::string(reinterpret_cast<const char*>(chosen.data), chosen.size);
}

// GnuTLS keeps a pointer to the credentials, so they must outlive the session.
Result<TlsSession> make_client_session(gnutls_certificate_credentials_t credentials,
                                       std::string_view alpn, std::string_view server_name) {
  gnutls_session_t raw = nullptr;
  // QUIC does not use TLS's EndOfEarlyData message, hence the flag that leaves it out.
  if (const int rc =
          gnutls_init(&raw, GNUTLS_CLIENT | GNUTLS_ENABLE_EARLY_DATA | GNUTLS_NO_END_OF_EARLY_DATA);
      rc != GNUTLS_E_SUCCESS) {
    return Error(fmt::format("creating the TLS session: {}", tls_error_text(rc)));
  }
  // Takes ownership before the first step that can fail, so the early returns below release the
  // handle.
  TlsSession session(raw);
  if (ngtcp2_crypto_gnutls_configure_client_session(raw) != 0) {
    return Error("configuring the TLS session for QUIC");
  }
  if (const int rc = gnutls_priority_set_direct(raw, kTlsPriority, nullptr);
      rc != GNUTLS_E_SUCCESS) {
    return Error(fmt::format("setting the TLS priorities: {}", tls_error_text(rc)));
  }
  if (const int rc = gnutls_credentials_set(raw, GNUTLS_CRD_CERTIFICATE, credentials);
      rc != GNUTLS_E_SUCCESS) {
    return Error(fmt::format("setting the TLS credentials: {}", tls_error_text(rc)));
  }
  gnutls_datum_t protocol{reinterpret_cast<unsigned char*>(const_cast<char*>(alpn.data())),
                          static_cast<unsigned>(alpn.size())};
  // Mandatory means that the handshake fails when the peer shares no protocol.
  if (const int rc = gnutls_alpn_set_protocols(raw, &protocol, 1, GNUTLS_ALPN_MANDATORY);
      rc != GNUTLS_E_SUCCESS) {
    return Error(fmt::format("setting the application protocol: {}", tls_error_text(rc)));
  }
  // With an empty name no server name is sent.
  if (!server_name.empty()) {
    if (const int rc =
            gnutls_server_name_set(raw, GNUTLS_NAME_DNS, server_name.data(), server_name.size());
        rc != GNUTLS_E_SUCCESS) {
      return Error(fmt::format("setting the server name: {}", tls_error_text(rc)));
    }
  }
  return session;
}

}  // namespace tavren::quic
