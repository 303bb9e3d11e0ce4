#pragma once

#include <string>

#include "platform/error.hpp"
#include "trust/native/gnutls_handles.hpp"

namespace tavren::trust {

// The certificate's subject as people read it: "CN=Example Root, O=Example", each
// attribute by its short name (its dotted identifier when it has none), the attributes of
// one multi-valued name joined by " + ", the names in the order the certificate holds them.
// GnuTLS's own text is the reversed RFC 4514 form, so it is built here name by name.
Result<std::string> subject_text(gnutls_x509_crt_t certificate);

}  // namespace tavren::trust
