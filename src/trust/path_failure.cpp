/*
 * Gives path failures their printed names and texts, wraps them as errors, and ranks them so that
 * a search over several candidate paths can report the most useful one. Names come from a table
 * indexed by the kind's numeric value, while ranks come from a separate switch, so a new kind
 * concerns both.
 */
#include "trust/path_failure.hpp"

#include <array>
#include <ctime>

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace tavren::trust {
namespace {

// The order must follow the enumerators, because the position is the only link between a kind and
// its name. An entry put in the wrong place would shift the names after it.
constexpr std::array<std::string_view, 50> kNames = {
    "BadDer",
    "BadDerTime",
    "CaUsedAsEndEntity",
    "CertExpired",
    "CertNotValidForName",
    "CertNotValidYet",
    "CertRevoked",
    "CrlExpired",
    "EmptyEkuExtension",
    "EndEntityUsedAsCa",
    "ExtensionValueInvalid",
    "InvalidCertValidity",
    "InvalidCrlNumber",
    "InvalidNetworkMaskConstraint",
    "InvalidSerialNumber",
    "InvalidCrlSignatureForPublicKey",
    "InvalidSignatureForPublicKey",
    "IssuerNotCrlSigner",
    "MalformedDnsIdentifier",
    "MalformedExtensions",
    "MalformedNameConstraint",
    "MaximumNameConstraintComparisonsExceeded",
    "MaximumPathBuildCallsExceeded",
    "MaximumPathDepthExceeded",
    "MaximumSignatureChecksExceeded",
    "NameConstraintViolation",
    "PathLenConstraintViolated",
    "SignatureAlgorithmMismatch",
    "TrailingData",
    "UnknownIssuer",
    "UnknownRevocationStatus",
    "UnsupportedCertVersion",
    "UnsupportedCriticalExtension",
    "UnsupportedCrlIssuingDistributionPoint",
    "UnsupportedCrlVersion",
    "UnsupportedDeltaCrl",
    "UnsupportedIndirectCrl",
    "UnsupportedNameType",
    "UnsupportedRevocationReason",
    "UnsupportedRevocationReasonsPartitioning",
    "UnsupportedCrlSignatureAlgorithm",
    "UnsupportedCrlSignatureAlgorithmContext",
    "UnsupportedSignatureAlgorithm",
    "UnsupportedSignatureAlgorithmContext",
    "UnsupportedCrlSignatureAlgorithmForPublicKey",
    "UnsupportedCrlSignatureAlgorithmForPublicKeyContext",
    "UnsupportedSignatureAlgorithmForPublicKey",
    "UnsupportedSignatureAlgorithmForPublicKeyContext",
    "RequiredEkuNotFound",
    "RequiredEkuNotFoundContext",
};

}  // namespace

std::string_view failure_name(PathFailureKind kind) {
  // A kind beyond the table throws std::out_of_range instead of reading past the end.
  return kNames.at(static_cast<size_t>(kind));
}

std::string PathFailure::text() const {
  // Without values the text is the bare name, such as "UnknownIssuer". With them it reads like
  // "CertExpired { time: ..., not_after: ... }", the braces being part of the values.
  if (values.empty()) return std::string(name());
  return fmt::format("{} {}", name(), values);
}

Error path_error(PathFailure failure) {
  // The text must be built before the failure is moved into the error, since the move may leave
  // its values empty.
  std::string text = failure.text();
  return Error::with(std::move(failure), std::move(text));
}

// A higher number wins, and just the order of the numbers matters. If one path ends in
// UnknownIssuer (0) and another in CertExpired (290), the expiry is reported. Kinds on the same
// rank are equally telling, so the search keeps whichever came first.
int failure_rank(PathFailureKind kind) {
  using K = PathFailureKind;
  switch (kind) {
    case K::CertNotValidYet:
    case K::CertExpired:
      return 290;
    case K::CertNotValidForName:
      return 280;
    case K::InvalidSignatureForPublicKey:
      return 260;
    case K::SignatureAlgorithmMismatch:
      return 250;
    case K::RequiredEkuNotFound:
    case K::RequiredEkuNotFoundContext:
    case K::EmptyEkuExtension:
      return 240;
    case K::NameConstraintViolation:
      return 230;
    case K::PathLenConstraintViolated:
      return 220;
    case K::CaUsedAsEndEntity:
    case K::EndEntityUsedAsCa:
      return 210;
    case K::InvalidCertValidity:
      return 190;
    case K::UnsupportedSignatureAlgorithmForPublicKey:
    case K::UnsupportedSignatureAlgorithmForPublicKeyContext:
      return 150;
    case K::UnsupportedSignatureAlgorithm:
    case K::UnsupportedSignatureAlgorithmContext:
      return 140;
    case K::UnsupportedCriticalExtension:
    case K::UnsupportedCertVersion:
      return 130;
    case K::MaximumPathDepthExceeded:
      return 100;
    case K::MalformedExtensions:
    case K::TrailingData:
      return 40;
    case K::ExtensionValueInvalid:
      return 30;
    case K::BadDerTime:
      return 20;
    case K::BadDer:
      return 10;
    // This must stay the lowest rank, because the path search starts from it and replaces it with
    // a strictly higher one.
    case K::UnknownIssuer:
      return 0;
    default:
      // Unlisted kinds rank above UnknownIssuer but below BadDer. The two budget failures land
      // here too, but the search returns them before ranking.
      return 5;
  }
}

std::string utc_time_text(int64_t unix_seconds) {
  const auto t = static_cast<std::time_t>(unix_seconds);
  // The result is in UTC whatever the local time zone: 0 gives "1970-01-01T00:00:00Z".
  return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", fmt::gmtime(t));
}

}  // namespace tavren::trust
