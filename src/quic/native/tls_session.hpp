#pragma once

// GnuTLS's side of a connection; only the module's .cpp files and its test kit include it.

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <gnutls/gnutls.h>

#include "platform/error.hpp"
#include "quic/certificate_verifier.hpp"
#include "trust/der.hpp"

namespace tavren::quic {

// TLS 1.3 only, with the cipher suites and groups that QUIC's packet protection can use.
inline constexpr const char* kTlsPriority =
    "%DISABLE_TLS13_COMPAT_MODE:NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:"
    "+AES-256-GCM:+CHACHA20-POLY1305:+AES-128-CCM:-GROUP-ALL:+GROUP-SECP256R1:+GROUP-X25519:"
    "+GROUP-SECP384R1:+GROUP-SECP521R1";

struct SessionDeleter {
  void operator()(gnutls_session_t session) const { gnutls_deinit(session); }
};
struct CredentialsDeleter {
  void operator()(gnutls_certificate_credentials_t credentials) const {
    gnutls_certificate_free_credentials(credentials);
  }
};
// A class rather than an alias, so that public headers can name it without GnuTLS.
class TlsSession : public std::unique_ptr<std::remove_pointer_t<gnutls_session_t>, SessionDeleter> {
 public:
  using unique_ptr::unique_ptr;
};
using TlsCredentials =
    std::unique_ptr<std::remove_pointer_t<gnutls_certificate_credentials_t>, CredentialsDeleter>;

Result<TlsCredentials> make_credentials();

// The chain the peer presented, end entity first; empty when it sent none.
std::vector<trust::Der> peer_certificates(gnutls_session_t session);

// The application protocol the handshake settled on; empty when none.
std::string selected_alpn(gnutls_session_t session);

// A client session for QUIC with one application protocol and, unless `server_name` is
// empty, that name as SNI. The session's pointer must be set by the caller.
Result<TlsSession> make_client_session(gnutls_certificate_credentials_t credentials,
                                       std::string_view alpn, std::string_view server_name);

std::string tls_error_text(int code);

}  // namespace tavren::quic
