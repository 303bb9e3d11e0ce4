/*
 * Turns the CONNECTION_CLOSE that ngtcp2 received into an error. peer_close_of copies its kind,
 * code and cleaned reason into a PeerClose; peer_closed_error then attaches that value with a
 * readable description and adds a context line that depends on whether the handshake was done.
 */
#include "quic/peer_close.hpp"

#include "quic/native/close_error.hpp"

#include <fmt/format.h>
#include <gnutls/gnutls.h>

namespace tavren::quic {
namespace {

// QUIC carries a TLS alert as a transport error of 0x100 plus the alert.
constexpr uint64_t kCryptoErrorBase = 0x100;
// The end is exclusive, which leaves room for the 256 values of a one-byte alert.
constexpr uint64_t kCryptoErrorEnd = 0x200;

// Bytes outside 0x20 to 0x7e become "?" and the text ends at 200 characters, so whatever the peer
// sends stays short and on one line.
std::string printable(const uint8_t* text, size_t size) {
  std::string out;
  for (size_t i = 0; i < size && out.size() < 200; ++i) {
    const char c = static_cast<char>(text[i]);
    out += (c >= 0x20 && c < 0x7f) ? c : '?';
  }
  return out;
}

std::string describe(const PeerClose& close) {
  std::string text;
  // Application codes have a number space of their own, so this comes first: an application's
  // 0x128 must not be read as an alert.
  if (close.application) {
    text = fmt::format("application error {}", close.code);
  } else if (close.code >= kCryptoErrorBase && close.code < kCryptoErrorEnd) {
    // For example, transport code 0x128 less 0x100 is alert 40, a handshake failure.
    const auto alert = static_cast<gnutls_alert_description_t>(close.code - kCryptoErrorBase);
    const char* name = gnutls_alert_get_name(alert);
    text = fmt::format("TLS alert {} ({})", close.code - kCryptoErrorBase,
                       name != nullptr ? name : "unknown");
  } else {
    text = fmt::format("transport error 0x{:x}", close.code);
  }
  if (!close.reason.empty()) text += fmt::format(": \"{}\"", close.reason);
  return text;
}

}  // namespace

PeerClose peer_close_of(const ngtcp2_connection_close_error& received) {
  PeerClose close;
  close.application = received.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION;
  close.code = received.error_code;
  if (received.reason != nullptr) close.reason = printable(received.reason, received.reasonlen);
  return close;
}

Error peer_closed_error(const PeerClose& close, bool handshake_done) {
  return Error::with(close, describe(close))
      .context(handshake_done ? "connection closed by peer"
                              : "connection closed by peer during the handshake");
}

}  // namespace tavren::quic
