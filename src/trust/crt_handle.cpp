/*
 * Frees a GnuTLS certificate when the CrtHandle owning it is destroyed.
 */
#include "trust/crt_handle.hpp"

#include <gnutls/x509.h>

namespace tavren::trust {

void CrtDeleter::operator()(gnutls_x509_crt_int* crt) const {
  gnutls_x509_crt_deinit(crt);
}

}  // namespace tavren::trust
