#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "platform/error.hpp"
#include "trust/der.hpp"

namespace tavren::quic {

// Decides whether the server's certificate chain is acceptable for `server_name`.
using CertificateVerifier =
    std::function<Status(trust::ByteView end_entity, std::span<const trust::Der> intermediates,
                         std::string_view server_name)>;

}  // namespace tavren::quic
