#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace tavren::trust {

// Why a certificate path was refused, named as the WebPKI path checkers name it. Some
// names can never come from this checker (it checks no revocation and no names in a path);
// they are kept so that callers can speak of every failure by one type.
enum class PathFailureKind : uint8_t {
  BadDer,
  BadDerTime,
  CaUsedAsEndEntity,
  CertExpired,
  CertNotValidForName,
  CertNotValidYet,
  CertRevoked,
  CrlExpired,
  EmptyEkuExtension,
  EndEntityUsedAsCa,
  ExtensionValueInvalid,
  InvalidCertValidity,
  InvalidCrlNumber,
  InvalidNetworkMaskConstraint,
  InvalidSerialNumber,
  InvalidCrlSignatureForPublicKey,
  InvalidSignatureForPublicKey,
  IssuerNotCrlSigner,
  MalformedDnsIdentifier,
  MalformedExtensions,
  MalformedNameConstraint,
  MaximumNameConstraintComparisonsExceeded,
  MaximumPathBuildCallsExceeded,
  MaximumPathDepthExceeded,
  MaximumSignatureChecksExceeded,
  NameConstraintViolation,
  PathLenConstraintViolated,
  SignatureAlgorithmMismatch,
  TrailingData,
  UnknownIssuer,
  UnknownRevocationStatus,
  UnsupportedCertVersion,
  UnsupportedCriticalExtension,
  UnsupportedCrlIssuingDistributionPoint,
  UnsupportedCrlVersion,
  UnsupportedDeltaCrl,
  UnsupportedIndirectCrl,
  UnsupportedNameType,
  UnsupportedRevocationReason,
  UnsupportedRevocationReasonsPartitioning,
  UnsupportedCrlSignatureAlgorithm,
  UnsupportedCrlSignatureAlgorithmContext,
  UnsupportedSignatureAlgorithm,
  UnsupportedSignatureAlgorithmContext,
  UnsupportedCrlSignatureAlgorithmForPublicKey,
  UnsupportedCrlSignatureAlgorithmForPublicKeyContext,
  UnsupportedSignatureAlgorithmForPublicKey,
  UnsupportedSignatureAlgorithmForPublicKeyContext,
  // A certificate of the path does not list the required purpose.
  RequiredEkuNotFound,
  RequiredEkuNotFoundContext,
};

std::string_view failure_name(PathFailureKind kind);

// One failure with the values it carries, already in text form ("{ time: ..., ... }"),
// empty for names that carry none.
struct PathFailure {
  PathFailureKind kind;
  std::string values;

  std::string_view name() const { return failure_name(kind); }
  // The name, then the values after a blank.
  std::string text() const;
  bool is_missing_purpose() const {
    return kind == PathFailureKind::RequiredEkuNotFound ||
           kind == PathFailureKind::RequiredEkuNotFoundContext;
  }
};

// An error whose text is the failure's text and which carries the failure as its detail.
Error path_error(PathFailure failure);
inline Error path_error(PathFailureKind kind) {
  return path_error(PathFailure{kind, {}});
}

// How much a failure tells about the path, when several candidate paths failed: the
// checker reports the most telling one.
int failure_rank(PathFailureKind kind);

// "2030-06-01T00:00:00Z".
std::string utc_time_text(int64_t unix_seconds);

}  // namespace tavren::trust
