#pragma once

#include <cstdint>
#include <string>

#include "platform/error.hpp"
#include "trust/der.hpp"

namespace tavren::trust {

// What a person is shown of a certificate before choosing to trust it. Nothing here is
// checked: the caller decides what the values allow.
struct CertificateSummary {
  // "CN=Example Root, O=Example", the names in the order the certificate holds them.
  std::string subject;
  // Whether its basic constraints say it is a certificate authority.
  bool authority = false;
  // Its validity in Unix seconds; -1 where the certificate's time cannot be read.
  int64_t not_before = -1;
  int64_t not_after = -1;
};

// Fails with the library's text when the DER or its subject cannot be read.
Result<CertificateSummary> summarize_certificate(ByteView der);

}  // namespace tavren::trust
