#pragma once

#include "platform/error.hpp"
#include "trust/der.hpp"

namespace tavren::trust {

// What a ticket's signature covers: "tavren-ticket/1", one zero byte, then the payload.
Bytes ticket_signed_bytes(ByteView payload);

// Checks a DER-encoded ECDSA signature (the sequence of r and s) over `message` with
// SHA-256, made by the P-256 key of `signer_certificate`. Any other key kind fails.
Status verify_ecdsa_p256_sha256(ByteView signer_certificate, ByteView message,
                                ByteView der_signature);

}  // namespace tavren::trust
