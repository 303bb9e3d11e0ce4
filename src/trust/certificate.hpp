#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "trust/crt_handle.hpp"
#include "trust/der.hpp"

namespace tavren::trust {

// The kind of a certificate's subject public key, as far as the checks here care.
enum class KeyKind : uint8_t { EcP256, EcP384, Ed25519, Rsa, Other };

struct BasicConstraints {
  bool ca = false;
  std::optional<unsigned> path_len;
};

// One parsed X.509 certificate: the fields that path checks read, and the library's
// handle for the checks it does itself (signatures, names).
class Certificate {
 public:
  // Reads one DER certificate; a failure carries the PathFailure that names it.
  static Result<Certificate> parse(ByteView der);

  gnutls_x509_crt_int* handle() const { return crt_.get(); }

  const Der& der() const { return der_; }
  const Bytes& subject() const { return subject_; }
  const Bytes& issuer() const { return issuer_; }
  const Bytes& spki() const { return spki_; }
  int version() const { return version_; }
  int64_t not_before() const { return not_before_; }
  int64_t not_after() const { return not_after_; }
  const std::optional<BasicConstraints>& basic_constraints() const { return basic_constraints_; }
  // Nothing when the certificate has no extended-key-usage extension.
  const std::optional<std::vector<std::string>>& purposes() const { return purposes_; }
  const std::vector<std::string>& unsupported_critical_extensions() const {
    return unsupported_critical_;
  }
  bool has_name_constraints() const { return has_name_constraints_; }

  // How this certificate was signed: the algorithm's identifier, the signed bytes.
  const std::string& signature_oid() const { return signature_oid_; }
  const Bytes& tbs() const { return tbs_; }
  const Bytes& signature() const { return signature_; }

  KeyKind key_kind() const { return key_kind_; }
  unsigned key_bits() const { return key_bits_; }
  const std::string& key_oid() const { return key_oid_; }

 private:
  Certificate() = default;
  Status read_fields();
  Status read_extensions();
  Status read_key();

  CrtHandle crt_;
  Der der_;
  Bytes subject_, issuer_, spki_;
  int version_ = 0;
  int64_t not_before_ = 0, not_after_ = 0;
  std::optional<BasicConstraints> basic_constraints_;
  std::optional<std::vector<std::string>> purposes_;
  std::vector<std::string> unsupported_critical_;
  bool has_name_constraints_ = false;
  std::string signature_oid_;
  Bytes tbs_, signature_;
  KeyKind key_kind_ = KeyKind::Other;
  unsigned key_bits_ = 0;
  std::string key_oid_;
};

}  // namespace tavren::trust
