#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "trust/der.hpp"

namespace tavren::trust {

// One "-----BEGIN label-----" ... "-----END label-----" section of a PEM text; its
// contents fail to read when the section has no end or its body is not base64.
struct PemSection {
  std::string label;
  Result<Der> contents;
};

// The sections of a PEM text in order; text between sections is ignored, and reading
// goes on after a section that cannot be read.
std::vector<PemSection> read_pem_sections(std::string_view text);

inline constexpr std::string_view kCertificateLabel = "CERTIFICATE";

}  // namespace tavren::trust
