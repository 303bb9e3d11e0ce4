/*
 * Splits a PEM text into labelled sections and decodes them with GnuTLS. read_pem_sections finds
 * the marker lines itself and hands each closed section, markers included, to decode_section,
 * whose error is stored as that section's contents, so the caller decides what a bad section
 * means.
 */
#include "trust/pem.hpp"

#include <fmt/format.h>

#include "trust/native/gnutls_handles.hpp"

namespace tavren::trust {
namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kDashes = "-----";

Result<Der> decode_section(const std::string& label, std::string_view section) {
  OwnedDatum out;
  const gnutls_datum_t in = datum_of(as_bytes(section));
  const int rc = gnutls_pem_base64_decode2(label.c_str(), &in, out.out());
  if (rc < 0) {
    return Error(
        fmt::format("the {} section is not valid base64: {}", label, gnutls_error_text(rc)));
  }
  return out.bytes();
}

}  // namespace

std::vector<PemSection> read_pem_sections(std::string_view text) {
  std::vector<PemSection> sections;
  size_t pos = 0;
  while ((pos = text.find(kBegin, pos)) != std::string_view::npos) {
    const size_t label_start = pos + kBegin.size();
    const size_t line_end = std::min(text.find('\n', label_start), text.size());
    const size_t label_end = text.find(kDashes, label_start);
    // Dashes found only past the line's end belong to a later line, so this label is unclosed;
    // searching resumes at the line's end.
    if (label_end == std::string_view::npos || label_end > line_end) {
      sections.push_back({"", Error("a PEM section has a malformed BEGIN line")});
      pos = line_end;
      continue;
    }
    std::string label(text.substr(label_start, label_end - label_start));
    // The END line must repeat the label: after BEGIN CERTIFICATE, an END line with another label
    // is passed over as body text.
    const std::string end_marker = fmt::format("-----END {}-----", label);
    const size_t end = text.find(end_marker, label_end);
    if (end == std::string_view::npos) {
      sections.push_back(
          {label, Error(fmt::format("the {} section has no END line", std::move(label)))});
      break;
    }
    const size_t section_end = end + end_marker.size();
    auto contents = decode_section(label, text.substr(pos, section_end - pos));
    sections.push_back({std::move(label), std::move(contents)});
    pos = section_end;
  }
  return sections;
}

}  // namespace tavren::trust
