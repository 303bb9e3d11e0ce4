/*
 * Renders a certificate's subject as one line of text, such as "CN=a + OU=b, O=c". subject_text
 * walks the name's parts in stored order; short_name labels each attribute and value_text turns
 * its value into text according to the ASN.1 tag. Plus signs join the attributes of one part, and
 * commas separate the parts.
 */
#include "trust/native/subject_text.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "platform/sha256.hpp"
#include "platform/text.hpp"

namespace tavren::trust {
namespace {

// ASN.1 universal tags of the string types an attribute value may take.
enum StringTag : unsigned long {
  kUtf8String = 12,
  kNumericString = 18,
  kPrintableString = 19,
  kT61String = 20,
  kVideotexString = 21,
  kIa5String = 22,
  kGraphicString = 25,
  kVisibleString = 26,
  kGeneralString = 27,
  kBmpString = 30,
};

// An unlisted identifier is returned as it came; that view borrows the caller's bytes, so it must
// be used before they go away.
std::string_view short_name(std::string_view oid) {
  struct Name {
    std::string_view oid;
    std::string_view name;
  };
  constexpr std::array<Name, 14> kNames{{
      {"2.5.4.3", "CN"},
      {"2.5.4.6", "C"},
      {"2.5.4.7", "L"},
      {"2.5.4.8", "ST"},
      {"2.5.4.10", "O"},
      {"2.5.4.11", "OU"},
      {"1.2.840.113549.1.9.1", "Email"},
      {"2.5.4.4", "surname"},
      {"2.5.4.5", "serialNumber"},
      {"2.5.4.9", "street"},
      {"2.5.4.12", "title"},
      {"2.5.4.42", "givenName"},
      {"0.9.2342.19200300.100.1.1", "UID"},
      {"0.9.2342.19200300.100.1.25", "DC"},
  }};
  for (const Name& name : kNames) {
    if (name.oid == oid) return name.name;
  }
  return oid;
}

std::string from_bmp(std::string_view big_endian) {
  std::string out;
  // Two bytes make one character: 0x20 0xAC gives U+20AC. An odd last byte is left out, and the
  // casts to unsigned char keep bytes of 0x80 and above from being sign-extended into the result.
  for (size_t at = 0; at + 1 < big_endian.size(); at += 2) {
    char32_t unit = (static_cast<unsigned char>(big_endian[at]) << 8) |
                    static_cast<unsigned char>(big_endian[at + 1]);
    if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;  // BMP holds no surrogates
    platform::append_utf8(out, unit);
  }
  return out;
}

std::string value_text(const gnutls_x509_ava_st& ava) {
  const std::string_view raw(reinterpret_cast<const char*>(ava.value.data), ava.value.size);
  switch (ava.value_tag) {
    case kUtf8String:
    case kNumericString:
    case kPrintableString:
    case kT61String:
    case kVideotexString:
    case kIa5String:
    case kGraphicString:
    case kVisibleString:
    case kGeneralString:
      return platform::utf8_lossy(raw);
    case kBmpString:
      return from_bmp(raw);
    default:
      // Not a string: its bytes in hexadecimal.
      return platform::ascii_upper(
          platform::lower_hex(std::span(ava.value.data, static_cast<size_t>(ava.value.size))));
  }
}

}  // namespace

Result<std::string> subject_text(gnutls_x509_crt_t certificate) {
  gnutls_x509_dn_t dn = nullptr;  // owned by the certificate
  if (const int rc = gnutls_x509_crt_get_subject(certificate, &dn); rc < 0) {
    return Error(gnutls_error_text(rc));
  }
  std::string text;
  for (int rdn = 0;; ++rdn) {
    std::string names;
    int ava_index = 0;
    for (;; ++ava_index) {
      gnutls_x509_ava_st ava{};
      const int rc = gnutls_x509_dn_get_rdn_ava(dn, rdn, ava_index, &ava);
      // This code means two things: after at least one attribute it ends the part, and at index 0
      // it means there is no such part, which ends the outer loop. An empty subject thus gives
      // empty text, not an error.
      if (rc == GNUTLS_E_ASN1_ELEMENT_NOT_FOUND) break;
      if (rc < 0) return Error(gnutls_error_text(rc));
      const std::string_view oid(reinterpret_cast<const char*>(ava.oid.data), ava.oid.size);
      if (!names.empty()) names += " + ";
      // The identifier is cut at a NUL if its length counts one, since that would spoil the exact
      // comparison in short_name; without one, find gives npos and substr keeps everything.
      names += fmt::format("{}={}", short_name(oid.substr(0, oid.find('\0'))), value_text(ava));
    }
    if (ava_index == 0) break;
    if (!text.empty()) text += ", ";
    text += names;
  }
  return text;
}

}  // namespace tavren::trust
