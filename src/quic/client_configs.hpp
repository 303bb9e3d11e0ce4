#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "quic/client_config.hpp"
#include "trust/der.hpp"

namespace tavren::quic {

// Standard verification against the deployment roots (root file and registered roots).
Result<SharedClientConfig> verified_client_config(std::string_view alpn);

Result<SharedClientConfig> pinned_client_config(std::string_view alpn, std::string_view pin,
                                                std::shared_ptr<const TransportSettings> transport);
// The above with fresh transport settings.
Result<SharedClientConfig> pinned_endpoint_config(std::string_view alpn, std::string_view pin);

Result<SharedClientConfig> relay_verifier_config(std::string_view alpn,
                                                 std::span<const trust::Der> roots);
// The above over the deployment roots: what a relay connection is made with.
Result<SharedClientConfig> relay_client_config(std::string_view alpn);

// Fresh transport settings with the keep-alive replaced (none: keep-alive off).
std::shared_ptr<const TransportSettings> direct_transport_settings(
    std::optional<std::chrono::milliseconds> keep_alive);

}  // namespace tavren::quic
