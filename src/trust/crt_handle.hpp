#pragma once

#include <memory>

// GnuTLS's certificate, named only: its headers stay in trust/native/ and the sources.
struct gnutls_x509_crt_int;

namespace tavren::trust {

struct CrtDeleter {
  void operator()(gnutls_x509_crt_int* crt) const;
};
using CrtHandle = std::unique_ptr<gnutls_x509_crt_int, CrtDeleter>;

}  // namespace tavren::trust
