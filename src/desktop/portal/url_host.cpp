/*
 * Turns the host part of a URL into its normal written form or a short reason for refusing it.
 * parse_url_host picks the path: brackets go to the IPv6 parser, hosts of non-special schemes are
 * only escaped, and the rest are decoded, mapped to ASCII, checked for forbidden characters and,
 * if the last label is a number, read as IPv4. That order matters, since decoding and mapping can
 * both produce characters that the later steps must see. ICU is opened per call and only for names
 * that need it.
 */
#include "desktop/portal/url_host.hpp"

#include <unicode/uidna.h>

#include <memory>
#include <vector>

#include "desktop/portal/url_ip.hpp"
#include "platform/text.hpp"

namespace tavren::desktop::portal {
namespace {

constexpr std::string_view kInvalidDomainCharacter = "invalid domain character";
constexpr std::string_view kInvalidIdn = "invalid international domain name";

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Domains are stricter than opaque hosts: they also refuse the remaining control characters, DEL
// and the percent sign. The unsigned parameter keeps bytes from 0x80 up from comparing as negative
// and being taken for controls.
bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1f || c == '%' || c == 0x7f;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An incomplete or non-hex escape stays as it is, and its percent sign is refused later by the
    // domain check. Decoding is a single pass, so \"%2541\" becomes \"%41\" and not \"A\".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

Result<std::string> parse_opaque_host(std::string_view input) {
  for (unsigned char c : input) {
    // A percent sign is let through because the host stays encoded and may hold escapes already.
    if (c != '%' && is_forbidden_host_code_point(c))
      return Error(std::string(kInvalidDomainCharacter));
  }
  // Controls and bytes past ASCII are percent-encoded; nothing else changes.
  std::string out;
  for (unsigned char c : input) {
    // Byte 0x01 becomes \"%01\" and 0xC3 becomes \"%C3\". NUL, tab, LF and CR never get here, as
    // the loop above refuses them.
    if (c <= 0x1f || c >= 0x7f) {
      constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

Result<std::string> parse_bracketed_ipv6(std::string_view input) {
  // The caller has seen the opening bracket, so only the closing one is tested. \"[::1]\" passes
  // \"::1\" on, and \"[]\" passes an empty text, which parse_ipv6 refuses.
  if (input.size() < 2 || input.back() != ']') return Error("invalid IPv6 address");
  auto pieces = parse_ipv6(input.substr(1, input.size() - 2));
  if (!pieces) return Error("invalid IPv6 address");
  // Appended in place: g++ 12 warns falsely (-Wrestrict) on "[" + text in release builds.
  std::string bracketed = "[";
  bracketed += serialize_ipv6(*pieces);
  bracketed += ']';
  return bracketed;
}

// Plain ASCII without a label that claims to be Punycode needs no Unicode processing.
bool needs_unicode_processing(std::string_view domain) {
  for (unsigned char c : domain) {
    if (c >= 0x80) return true;
  }
  std::size_t label_start = 0;
  // The comparison allows equality because a trailing dot puts label_start at the very end, where
  // substr still gives an empty label.
  while (label_start <= domain.size()) {
    if (platform::iequals_ascii(domain.substr(label_start, 4), "xn--")) return true;
    const std::size_t dot = domain.find('.', label_start);
    if (dot == std::string_view::npos) break;
    label_start = dot + 1;
  }
  return false;
}

struct IdnaDeleter {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};
using IdnaHandle = std::unique_ptr<UIDNA, IdnaDeleter>;

// The URL standard turns off the hyphen checks and the DNS length limits.
constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

}  // namespace

Result<std::string> domain_to_ascii(std::string_view utf8_domain) {
  // The short path only lowers the case; forbidden characters are left for the caller to check.
  if (!needs_unicode_processing(utf8_domain)) return platform::ascii_lower(utf8_domain);
  UErrorCode status = U_ZERO_ERROR;
  IdnaHandle idna(uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                      UIDNA_NONTRANSITIONAL_TO_ASCII |
                                      UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                  &status));
  if (U_FAILURE(status)) return Error(std::string(kInvalidIdn));
  // A first guess that is usually large enough, 104 bytes for a 10-byte name. If it is not, ICU
  // reports the length it needs and the loop tries once more with that size.
  std::vector<char> out(utf8_domain.size() * 4 + 64);
  while (true) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    // ICU functions do nothing when handed a failed status, so the overflow from the previous pass
    // has to be cleared.
    status = U_ZERO_ERROR;
    const std::int32_t length = uidna_nameToASCII_UTF8(
        idna.get(), utf8_domain.data(), static_cast<std::int32_t>(utf8_domain.size()), out.data(),
        static_cast<std::int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(length) + 1);
      continue;
    }
    // Faults in the name itself arrive in info.errors while status still reports success, so both
    // are tested. The mask lets through the hyphen and length findings.
    if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0) {
      return Error(std::string(kInvalidIdn));
    }
    return std::string(out.data(), static_cast<std::size_t>(length));
  }
}

Result<std::string> parse_url_host(std::string_view input, bool special) {
  // Tested before the scheme, since a bracketed address is parsed alike for both kinds.
  if (!input.empty() && input.front() == '[') return parse_bracketed_ipv6(input);
  if (!special) return parse_opaque_host(input);
  if (input.empty()) return Error("empty host");

  // Bytes that do not form UTF-8 become U+FFFD, which no domain may hold.
  const std::string domain = platform::utf8_lossy(percent_decode(input));
  TAVREN_ASSIGN_OR_RETURN(std::string ascii, domain_to_ascii(domain));
  // Mapping can remove everything: \"%C2%AD\" is a soft hyphen, which UTS #46 drops, leaving no
  // host.
  if (ascii.empty()) return Error("empty host");
  // Checked after decoding, so \"a%2Fb\" is refused for its slash.
  for (unsigned char c : ascii) {
    if (is_forbidden_domain_code_point(c)) return Error(std::string(kInvalidDomainCharacter));
  }
  // A numeric last label commits the host to IPv4, so \"foo.1\" is an error and not a domain.
  if (!ends_in_a_number(ascii)) return ascii;
  auto address = parse_ipv4(ascii);
  if (!address) return Error("invalid IPv4 address");
  return serialize_ipv4(*address);
}

}  // namespace tavren::desktop::portal
