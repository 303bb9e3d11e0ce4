/*
 * Ties GnuTLS's C objects and buffers to C++ lifetimes, so that early returns free them, and
 * converts between byte views and the library's datum in both directions.
 */
#pragma once

#include <memory>
#include <string>

#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include "trust/crt_handle.hpp"
#include "trust/der.hpp"

namespace tavren::trust {

struct PubkeyDeleter {
  void operator()(gnutls_pubkey_t key) const { gnutls_pubkey_deinit(key); }
};
struct NameConstraintsDeleter {
  void operator()(gnutls_x509_name_constraints_t nc) const {
    gnutls_x509_name_constraints_deinit(nc);
  }
};

using PubkeyHandle = std::unique_ptr<std::remove_pointer_t<gnutls_pubkey_t>, PubkeyDeleter>;
using NameConstraintsHandle =
    std::unique_ptr<std::remove_pointer_t<gnutls_x509_name_constraints_t>, NameConstraintsDeleter>;

// A datum that GnuTLS allocated; freed when it goes away.
class OwnedDatum {
 public:
  OwnedDatum() = default;
  // A copy would share the pointer and free it twice.
  OwnedDatum(const OwnedDatum&) = delete;
  OwnedDatum& operator=(const OwnedDatum&) = delete;
  ~OwnedDatum() { gnutls_free(datum_.data); }

  // Fill it once per object: a second fill would overwrite the pointer and leak the first buffer.
  gnutls_datum_t* out() { return &datum_; }
  Bytes bytes() const { return Bytes(datum_.data, datum_.data + datum_.size); }

 private:
  gnutls_datum_t datum_{nullptr, 0};
};

// The datum borrows the bytes, so they must outlive its use. The cast is there because the
// library's struct has no const pointer, even for input.
inline gnutls_datum_t datum_of(ByteView bytes) {
  return {const_cast<unsigned char*>(bytes.data()), static_cast<unsigned>(bytes.size())};
}

// The library's text for one of its error codes.
inline std::string gnutls_error_text(int code) {
  return gnutls_strerror(code);
}

}  // namespace tavren::trust
