#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace tavren::desktop::trust {

// One certificate accepted as a deployment's root.
struct FetchedCertificate {
  std::string subject;      // "CN=..., O=..." in certificate order
  std::string sha256;       // of the DER bytes, 64 lower-case hexadecimal digits
  std::string valid_until;  // the end of its validity, "2031-01-01T00:00:00Z"
  std::vector<uint8_t> der;

  bool operator==(const FetchedCertificate&) const = default;
};

// Where roots came from (the fetched address, or a file's path as typed) and the
// certificates, in the order of their blocks; never empty.
struct FetchedRoots {
  std::string source;
  std::vector<FetchedCertificate> certificates;
};

// "2031-01-01T00:00:00Z".
std::string rfc3339_utc(int64_t unix_seconds);

// The certificates of a PEM text that can be a deployment's root: each must be a
// certificate authority within its validity period at `now_unix_seconds` (both ends
// included). The first certificate that is not ends the reading with a sentence for the
// user, as does a text with none; blocks of other kinds are passed over.
Result<std::vector<FetchedCertificate>> read_root_certificates(std::string_view text,
                                                               int64_t now_unix_seconds);
Result<std::vector<FetchedCertificate>> read_root_certificates(std::string_view text);

}  // namespace tavren::desktop::trust
