/*
 * Assembles immutable, shareable client configurations that differ in how the server's certificate
 * is judged: by deployment roots, by a pin, or by relay roots. Each route obtains its verifier
 * first and then joins it with the protocol name and transport settings in make_config. Failures
 * to load roots or build a verifier are returned before any configuration exists.
 */
#include "quic/client_configs.hpp"

#include "quic/verifiers.hpp"
#include "trust/roots.hpp"

namespace tavren::quic {
namespace {

SharedClientConfig make_config(std::string_view alpn, CertificateVerifier verifier,
                               std::shared_ptr<const TransportSettings> transport) {
  auto config = std::make_shared<ClientConfig>();
  // Copied, so the caller's view need not outlive the call. The object is filled in while still
  // private and becomes const on return.
  config->alpn = std::string(alpn);
  config->verifier = std::move(verifier);
  config->transport = std::move(transport);
  return config;
}

}  // namespace

Result<SharedClientConfig> verified_client_config(std::string_view alpn) {
  TAVREN_ASSIGN_OR_RETURN(auto roots, trust::deployment_roots());
  // An absent roots file is no failure at this point: empty text is passed on with the registered
  // roots, and build_root_set decides whether that is enough.
  TAVREN_ASSIGN_OR_RETURN(auto set,
                          trust::build_root_set(roots.file_text.value_or(""), roots.registered));
  return make_config(alpn, standard_verifier(std::move(set)), shared_transport_settings());
}

Result<SharedClientConfig> pinned_client_config(
    std::string_view alpn, std::string_view pin,
    std::shared_ptr<const TransportSettings> transport) {
  // No root is loaded on this route, so a pinned connection can be configured even when the
  // machine's trust roots cannot be read.
  return make_config(alpn, pinned_verifier(std::string(pin)), std::move(transport));
}

Result<SharedClientConfig> pinned_endpoint_config(std::string_view alpn, std::string_view pin) {
  return pinned_client_config(alpn, pin, shared_transport_settings());
}

Result<SharedClientConfig> relay_verifier_config(std::string_view alpn,
                                                 std::span<const trust::Der> roots) {
  // Building the verifier can fail, and its error goes to the caller unchanged.
  TAVREN_ASSIGN_OR_RETURN(auto verifier, relay_verifier(roots));
  return make_config(alpn, std::move(verifier), shared_transport_settings());
}

Result<SharedClientConfig> relay_client_config(std::string_view alpn) {
  // Roots are read again for each call, so a configuration made earlier keeps the roots it was
  // built with.
  TAVREN_ASSIGN_OR_RETURN(auto roots, trust::parse_trust_roots());
  return relay_verifier_config(alpn, roots);
}

std::shared_ptr<const TransportSettings> direct_transport_settings(
    std::optional<std::chrono::milliseconds> keep_alive) {
  // Works on its own copy, so the changed keep-alive does not reach connections using the shared
  // settings.
  TransportSettings settings = transport_settings();
  // No value replaces the copied keep-alive with 0 ms; it does not mean keeping the one from
  // transport_settings().
  settings.keep_alive = keep_alive.value_or(std::chrono::milliseconds(0));
  return std::make_shared<const TransportSettings>(settings);
}

}  // namespace tavren::quic
