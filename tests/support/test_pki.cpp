/*
 * Makes X.509 certificates and keys with GnuTLS from short requests and keeps them by name. A
 * lookup returns a finished certificate or makes it from its stored request, and making one looks
 * up its issuer the same way, so a chain gets built from the root down. Each certificate receives
 * a fresh key, is filled in, signed, exported as DER and PEM, and written to the temporary folder.
 * Later signing reads the key back from the stored PEM. GnuTLS handles sit in owning pointers, and
 * check() turns a negative return code into an exception.
 */
#include "support/test_pki.hpp"

#include <gnutls/abstract.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/ip_text.hpp"
#include "support/child_process.hpp"

namespace tavren::testing {
namespace {

// These deleters let unique_ptr free GnuTLS handles, so that an exception from check() halfway
// through still releases what was made before it.
struct CrtDeleter {
  void operator()(gnutls_x509_crt_t crt) const { gnutls_x509_crt_deinit(crt); }
};
struct X509KeyDeleter {
  void operator()(gnutls_x509_privkey_t key) const { gnutls_x509_privkey_deinit(key); }
};
struct PrivkeyDeleter {
  void operator()(gnutls_privkey_t key) const { gnutls_privkey_deinit(key); }
};
struct ConstraintsDeleter {
  void operator()(gnutls_x509_name_constraints_t nc) const {
    gnutls_x509_name_constraints_deinit(nc);
  }
};
using Crt = std::unique_ptr<std::remove_pointer_t<gnutls_x509_crt_t>, CrtDeleter>;
using X509Key = std::unique_ptr<std::remove_pointer_t<gnutls_x509_privkey_t>, X509KeyDeleter>;
using Privkey = std::unique_ptr<std::remove_pointer_t<gnutls_privkey_t>, PrivkeyDeleter>;
using Constraints =
    std::unique_ptr<std::remove_pointer_t<gnutls_x509_name_constraints_t>, ConstraintsDeleter>;

// A datum GnuTLS allocated, freed with it.
struct OwnedDatum {
  // Starts as null, so the destructor has nothing to free when the call meant to fill it fails.
  gnutls_datum_t datum{nullptr, 0};
  OwnedDatum() = default;
  // A copy would free the same memory a second time.
  OwnedDatum(const OwnedDatum&) = delete;
  OwnedDatum& operator=(const OwnedDatum&) = delete;
  ~OwnedDatum() { gnutls_free(datum.data); }
  std::string text() const { return {reinterpret_cast<const char*>(datum.data), datum.size}; }
  std::vector<uint8_t> bytes() const { return {datum.data, datum.data + datum.size}; }
};

// Only borrows the bytes, so they must outlive the datum. The const_cast is needed because
// gnutls_datum_t has no const form; the datums made here serve as input only.
gnutls_datum_t datum_of(const void* data, size_t size) {
  return {static_cast<unsigned char*>(const_cast<void*>(data)), static_cast<unsigned>(size)};
}

// GnuTLS reports errors as negative codes, so zero and positive results pass. `what` names the
// failed step in the message.
void check(int code, const char* what) {
  if (code < 0) throw std::runtime_error(fmt::format("{}: {}", what, gnutls_strerror(code)));
}

// "2020-01-01 00:00:00", read as UTC.
time_t utc_time(const std::string& text) {
  int year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // sscanf returns how many fields it filled, so a text that breaks off early or has the wrong
  // separators ends in the exception.
  if (std::sscanf(text.c_str(), "%d-%u-%u %u:%u:%u", &year, &month, &day, &hour, &minute,
                  &second) != 6) {
    throw std::runtime_error("not a test certificate time: " + text);
  }
  using namespace std::chrono;
  // sys_days counts from 1970 in UTC, so the machine's time zone plays no part. "2020-01-01
  // 00:00:00" becomes 1577836800.
  const sys_days date =
      year_month_day{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
  const auto moment = date + hours{hour} + minutes{minute} + seconds{second};
  // The last second of 9999, "no well-defined end": GnuTLS writes it itself from -1 (Windows'
  // own calendar stops at 3000).
  if (year == 9999 && month == 12 && day == 31 && hour == 23 && minute == 59 && second == 59) {
    return static_cast<time_t>(-1);
  }
  return static_cast<time_t>(moment.time_since_epoch().count());
}

X509Key generate_key(KeyType type) {
  gnutls_x509_privkey_t raw = nullptr;
  check(gnutls_x509_privkey_init(&raw), "making a key");
  // Takes ownership before anything below can throw.
  X509Key key(raw);
  int code = 0;
  switch (type) {
    case KeyType::P256:
      // GNUTLS_CURVE_TO_BITS packs a curve into the size argument, which fixes the curve instead
      // of leaving GnuTLS to pick one for a bit length.
      code = gnutls_x509_privkey_generate(raw, GNUTLS_PK_ECDSA,
                                          GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0);
      break;
    case KeyType::P384:
      code = gnutls_x509_privkey_generate(raw, GNUTLS_PK_ECDSA,
                                          GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP384R1), 0);
      break;
    case KeyType::Ed25519:
      code = gnutls_x509_privkey_generate(raw, GNUTLS_PK_EDDSA_ED25519,
                                          GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_ED25519), 0);
      break;
    case KeyType::Rsa2048:
      code = gnutls_x509_privkey_generate(raw, GNUTLS_PK_RSA, 2048, 0);
      break;
  }
  check(code, "generating a key");
  return key;
}

X509Key import_key(const std::string& pem) {
  gnutls_x509_privkey_t raw = nullptr;
  check(gnutls_x509_privkey_init(&raw), "making a key");
  X509Key key(raw);
  const gnutls_datum_t data = datum_of(pem.data(), pem.size());
  // No password is given, which fits the unencrypted PEM that export_key() writes.
  check(gnutls_x509_privkey_import2(raw, &data, GNUTLS_X509_FMT_PEM, nullptr, 0), "reading a key");
  return key;
}

Crt import_crt(const std::vector<uint8_t>& der) {
  gnutls_x509_crt_t raw = nullptr;
  check(gnutls_x509_crt_init(&raw), "making a certificate");
  Crt crt(raw);
  const gnutls_datum_t data = datum_of(der.data(), der.size());
  check(gnutls_x509_crt_import(raw, &data, GNUTLS_X509_FMT_DER), "reading a certificate");
  return crt;
}

// The hash that signs with a key of this type, as certtool would pick it.
gnutls_digest_algorithm_t signing_hash(KeyType type) {
  switch (type) {
    case KeyType::P384:
      return GNUTLS_DIG_SHA384;
    case KeyType::Ed25519:
      // Ed25519 has its hash built in, so none is named.
      return GNUTLS_DIG_UNKNOWN;
    default:
      return GNUTLS_DIG_SHA256;
  }
}

void add_alt_names(gnutls_x509_crt_t crt, const CertRequest& r) {
  for (const auto& dns : r.dns_names) {
    // GNUTLS_FSAN_APPEND keeps the names already added; setting instead would leave only the last
    // one.
    check(
        gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_DNSNAME, dns.data(),
                                             static_cast<unsigned>(dns.size()), GNUTLS_FSAN_APPEND),
        "adding a DNS name");
  }
  for (const auto& ip : r.ip_addresses) {
    std::array<uint8_t, 16> octets{};
    const bool v4 = platform::parse_ip_text(platform::IpFamily::V4, ip, octets.data());
    if (!v4 && !platform::parse_ip_text(platform::IpFamily::V6, ip, octets.data())) {
      throw std::runtime_error("not an IP address: " + ip);
    }
    check(gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_IPADDRESS, octets.data(),
                                               v4 ? 4 : 16, GNUTLS_FSAN_APPEND),
          "adding an IP address");
  }
}

void add_name_constraints(gnutls_x509_crt_t crt, const CertRequest& r) {
  // An empty list means no constraints extension at all, so every DNS name stays allowed.
  if (r.permitted_dns.empty()) return;
  gnutls_x509_name_constraints_t raw = nullptr;
  check(gnutls_x509_name_constraints_init(&raw), "making name constraints");
  Constraints constraints(raw);
  for (const auto& dns : r.permitted_dns) {
    const gnutls_datum_t name = datum_of(dns.data(), dns.size());
    check(gnutls_x509_name_constraints_add_permitted(raw, GNUTLS_SAN_DNSNAME, &name),
          "adding a permitted name");
  }
  // The 1 marks the extension critical: a verifier that cannot process it has to reject the
  // certificate.
  check(gnutls_x509_crt_set_name_constraints(crt, raw, 1), "setting name constraints");
}

// A positive DER integer's bytes, shortest form: a leading zero only before a high bit.
std::vector<uint8_t> serial_number(int serial) {
  std::vector<uint8_t> bytes;
  // Each round puts the lowest remaining byte in front, which gives big-endian order: 256 becomes
  // 01 00.
  for (auto value = static_cast<uint32_t>(serial); value != 0; value >>= 8)
    bytes.insert(bytes.begin(), static_cast<uint8_t>(value));
  // DER integers are signed, so 128 (80) would read as negative and becomes 00 80. Zero leaves the
  // loop without a byte and becomes a single 00.
  if (bytes.empty() || bytes.front() & 0x80) bytes.insert(bytes.begin(), 0);
  return bytes;
}

// Everything of the request but the issuer's part: what certtool makes of a template.
void describe(gnutls_x509_crt_t crt, const CertRequest& r, int serial) {
  // Extensions, which the steps below add, exist only in version 3.
  check(gnutls_x509_crt_set_version(crt, 3), "setting the version");
  const std::vector<uint8_t> serial_bytes = serial_number(serial);
  check(gnutls_x509_crt_set_serial(crt, serial_bytes.data(), serial_bytes.size()),
        "setting the serial");
  check(gnutls_x509_crt_set_activation_time(crt, utc_time(r.not_before)), "setting not_before");
  check(gnutls_x509_crt_set_expiration_time(crt, utc_time(r.not_after)), "setting not_after");
  const std::string& cn = r.common_name.empty() ? r.name : r.common_name;
  check(gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, cn.data(),
                                      static_cast<unsigned>(cn.size())),
        "setting the name");
  // -1 leaves the path length out, so there is no limit. That differs from 0, which allows no
  // further CA below this one.
  const int path_len = r.path_len ? static_cast<int>(*r.path_len) : -1;
  check(gnutls_x509_crt_set_basic_constraints(crt, r.ca ? 1 : 0, path_len),
        "setting basic constraints");
  // Only a CA gets the right to sign certificates; the digital signature bit is set for both
  // kinds.
  const unsigned usage = GNUTLS_KEY_DIGITAL_SIGNATURE | (r.ca ? GNUTLS_KEY_KEY_CERT_SIGN : 0u);
  check(gnutls_x509_crt_set_key_usage(crt, usage), "setting the key usage");
  for (const auto& oid : r.purposes)
    check(gnutls_x509_crt_set_key_purpose_oid(crt, oid.c_str(), 0), "adding a purpose");
  add_alt_names(crt, r);
  add_name_constraints(crt, r);
  for (const auto& ext : r.extensions) {
    check(gnutls_x509_crt_set_extension_by_oid(crt, ext.oid.c_str(), ext.der.data(), ext.der.size(),
                                               ext.critical ? 1 : 0),
          "adding an extension");
  }
}

void set_subject_key_id(gnutls_x509_crt_t crt) {
  std::array<unsigned char, 64> id{};
  // Goes in as the room in the buffer and comes back as the length used, 20 bytes for SHA-1. The
  // id is computed from the public key, so the key must be set before this runs.
  size_t size = id.size();
  check(gnutls_x509_crt_get_key_id(crt, GNUTLS_KEYID_USE_SHA1, id.data(), &size),
        "computing the key id");
  check(gnutls_x509_crt_set_subject_key_id(crt, id.data(), size), "setting the key id");
}

// The bytes of each of an ECDSA signature's r and s at full length; none for other keys.
std::optional<size_t> ecdsa_half_size(KeyType type) {
  // The curve order's size in bytes: 256 / 8 = 32 and 384 / 8 = 48.
  switch (type) {
    case KeyType::P256:
      return 32;
    case KeyType::P384:
      return 48;
    default:
      return std::nullopt;
  }
}

// Leading zeros do not count, as they add nothing to the number: 33 bytes starting with 00 9A have
// length 32. A value of only zeros has length 0.
size_t integer_length(const gnutls_datum_t& value) {
  size_t skipped = 0;
  while (skipped < value.size && value.data[skipped] == 0)
    ++skipped;
  return value.size - skipped;
}

// Whether `crt`'s ECDSA signature has an r and an s as long as the curve's order.
bool has_full_length_signature(gnutls_x509_crt_t crt, size_t half_size) {
  // Ample for the ECDSA signatures read here: the DER form for P-384 takes at most 104 bytes.
  std::array<char, 256> bits{};
  size_t size = bits.size();
  check(gnutls_x509_crt_get_signature(crt, bits.data(), &size), "reading the signature");
  const gnutls_datum_t signature = datum_of(bits.data(), size);
  OwnedDatum r;
  OwnedDatum s;
  check(gnutls_decode_rs_value(&signature, &r.datum, &s.datum), "reading the signature's values");
  return integer_length(r.datum) == half_size && integer_length(s.datum) == half_size;
}

// Signs until an ECDSA signature's r and s are both at full length. Wine's certificate check
// (which Schannel uses there) takes a shorter one, about one in a hundred, for a bad
// signature; every other verifier accepts both.
void sign_with(gnutls_x509_crt_t crt, gnutls_x509_crt_t issuer_crt, gnutls_x509_privkey_t key,
               KeyType key_type, const char* what) {
  const std::optional<size_t> half_size = ecdsa_half_size(key_type);
  for (int attempt = 0; attempt < 100; ++attempt) {
    check(gnutls_x509_crt_sign2(crt, issuer_crt, key, signing_hash(key_type), 0), what);
    // Without a half size, as for Ed25519 and RSA, the first signature is kept.
    if (!half_size || has_full_length_signature(crt, *half_size)) return;
  }
  throw std::runtime_error(fmt::format("{}: no full-length signature in 100 tries", what));
}

// Signs `crt` with the issuer's key; a self-signed one when there is no issuer.
void sign_certificate(gnutls_x509_crt_t crt, gnutls_x509_privkey_t own_key, KeyType own_type,
                      const TestCert* issuer) {
  if (!issuer) {
    sign_with(crt, crt, own_key, own_type, "self-signing");
    return;
  }
  const Crt issuer_crt = import_crt(issuer->der);
  std::array<unsigned char, 64> id{};
  size_t size = id.size();
  unsigned critical = 0;
  // Copies the issuer's subject key id, so that a verifier can tell which CA certificate belongs
  // to this one. This has to precede signing, because the signature covers the extensions. An
  // issuer without such an id is no error; the extension is left out.
  if (gnutls_x509_crt_get_subject_key_id(issuer_crt.get(), id.data(), &size, &critical) >= 0) {
    check(gnutls_x509_crt_set_authority_key_id(crt, id.data(), size), "setting the issuer id");
  }
  const X509Key issuer_key = import_key(issuer->key_pem);
  // The hash follows the issuer's key type, not the new certificate's: a P-256 leaf under a P-384
  // CA is signed with SHA-384.
  sign_with(crt, issuer_crt.get(), issuer_key.get(), issuer->key, "signing a certificate");
}

std::string export_text(gnutls_x509_crt_t crt) {
  OwnedDatum out;
  check(gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_PEM, &out.datum), "writing a certificate");
  // Copies the text out before `out` frees GnuTLS's buffer.
  return out.text();
}

std::vector<uint8_t> export_der(gnutls_x509_crt_t crt) {
  OwnedDatum out;
  check(gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_DER, &out.datum), "writing a certificate");
  return out.bytes();
}

std::string export_key(gnutls_x509_privkey_t key) {
  OwnedDatum out;
  // PKCS #8, which every key type has (the older forms have none for Ed25519).
  check(gnutls_x509_privkey_export2_pkcs8(key, GNUTLS_X509_FMT_PEM, nullptr, GNUTLS_PKCS_PLAIN,
                                          &out.datum),
        "writing a key");
  return out.text();
}

}  // namespace

void run_tool(const std::vector<std::string>& argv) {
  auto tool = ChildProcess::start(argv);
  // A tool that did not start and one still running after two minutes both give nullopt. That
  // compares unequal to 0, so they throw just as a non-zero exit does.
  const auto exit_code = tool ? tool->wait_for(std::chrono::minutes(2)) : std::nullopt;
  if (exit_code != 0) throw std::runtime_error(fmt::format("{} failed", fmt::join(argv, " ")));
}

const TestCert& TestPki::issue(const CertRequest& r) {
  // Taken before the issuer is looked up: a leaf that causes its root to be made gets 1 and the
  // root 2. Each certificate still has its own number.
  const int serial = serial_++;
  // May come back into issue() to make an issuer that was only defined. The pointer stays valid
  // while this certificate is stored, because std::map does not move its elements.
  const TestCert* issuer = r.issuer.empty() ? nullptr : &(*this)[r.issuer];
  const X509Key key = generate_key(r.key);
  gnutls_x509_crt_t raw = nullptr;
  check(gnutls_x509_crt_init(&raw), "making a certificate");
  const Crt crt(raw);
  describe(raw, r, serial);
  // The order matters from here on: the key id is computed from the key, and signing comes last
  // because it covers all that was set before.
  check(gnutls_x509_crt_set_key(raw, key.get()), "setting the key");
  set_subject_key_id(raw);
  sign_certificate(raw, key.get(), r.key, issuer);

  TestCert made;
  made.der = export_der(raw);
  made.pem = export_text(raw);
  made.key_pem = export_key(key.get());
  made.key = r.key;
  made.cert_path = dir_.write(r.name + ".pem", made.pem);
  made.key_path = dir_.write(r.name + ".key", made.key_pem);
  // Issuing a name again replaces the entry in place. References handed out earlier stay valid but
  // then show the new certificate.
  return certs_.insert_or_assign(r.name, std::move(made)).first->second;
}

void TestPki::define(CertRequest request) {
  // Taken out first, so that the map key does not depend on a request that is being moved from.
  std::string name = request.name;
  // A later request under the same name replaces the earlier one, but a certificate already made
  // from it stays what operator[] returns.
  defined_.insert_or_assign(std::move(name), std::move(request));
}

const TestCert& TestPki::operator[](const std::string& name) {
  // Finished certificates are looked for first, so repeated lookups give the same key and
  // certificate.
  if (auto it = certs_.find(name); it != certs_.end()) return it->second;
  auto defined = defined_.find(name);
  if (defined == defined_.end()) throw std::runtime_error("no test certificate named " + name);
  return issue(defined->second);
}

std::vector<uint8_t> TestPki::sign(const std::string& name, const std::vector<uint8_t>& data) {
  // Makes the certificate now if it was only defined.
  const TestCert& signer = (*this)[name];
  const X509Key x509_key = import_key(signer.key_pem);
  gnutls_privkey_t raw = nullptr;
  check(gnutls_privkey_init(&raw), "making a signing key");
  const Privkey key(raw);
  check(gnutls_privkey_import_x509(raw, x509_key.get(), 0), "taking the key");
  const gnutls_datum_t input = datum_of(data.data(), data.size());
  OwnedDatum signature;
  // Ed25519 signs the message itself and is chosen by its signature algorithm. The other types
  // sign a SHA-256 hash, P-384 included, unlike for certificates, where signing_hash() picks
  // SHA-384.
  if (signer.key == KeyType::Ed25519) {
    check(gnutls_privkey_sign_data2(raw, GNUTLS_SIGN_EDDSA_ED25519, 0, &input, &signature.datum),
          "signing");
  } else {
    check(gnutls_privkey_sign_data(raw, GNUTLS_DIG_SHA256, 0, &input, &signature.datum), "signing");
  }
  return signature.bytes();
}

}  // namespace tavren::testing
