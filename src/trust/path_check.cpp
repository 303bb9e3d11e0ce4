/*
 * Decides whether an end-entity certificate chains to an anchor under a policy. The intermediates
 * are parsed up front, then a depth-first search climbs from the end entity, trying matching
 * anchors before matching intermediates at each step. A check returns nothing on success, so an
 * empty result lets the next one run. Failed branches are ranked and the most telling failure is
 * reported, except that an exhausted budget ends the search at once. The budget counters live in
 * the PathSearch object, so each check_path call starts with fresh ones.
 */
#include "trust/path_check.hpp"

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "trust/certificate.hpp"
#include "trust/native/gnutls_handles.hpp"
#include "trust/path_failure.hpp"
#include "trust/purposes.hpp"

namespace tavren::trust {
namespace {

// Bounds that keep a hostile set of intermediates from making the search expensive.
constexpr size_t kMaxSubCaCount = 6;
constexpr unsigned kMaxSignatureChecks = 100;
constexpr unsigned kMaxBuildCalls = 200'000;

using Failure = std::optional<PathFailure>;  // nothing on success

enum class Role : uint8_t { EndEntity, Issuer };

// A spent budget stays spent for the other branches too, so these two kinds stop the search
// instead of competing by rank.
bool is_fatal(const PathFailure& f) {
  return f.kind == PathFailureKind::MaximumSignatureChecksExceeded ||
         f.kind == PathFailureKind::MaximumPathBuildCallsExceeded;
}

void keep_most_telling(PathFailure& best, const PathFailure& candidate) {
  // The comparison is strict, so between equal ranks the failure found first stays.
  if (failure_rank(candidate.kind) > failure_rank(best.kind)) best = candidate;
}

PathFailure failure_of(const Error& error) {
  if (const auto* f = error.find<PathFailure>()) return *f;
  // An error without a PathFailure in its chain is treated as unreadable DER, which ranks low.
  return PathFailure{PathFailureKind::BadDer, {}};
}

Failure check_form(const Certificate& cert) {
  if (cert.version() != 3) return PathFailure{PathFailureKind::UnsupportedCertVersion, {}};
  if (!cert.unsupported_critical_extensions().empty()) {
    return PathFailure{PathFailureKind::UnsupportedCriticalExtension, {}};
  }
  return std::nullopt;
}

Failure check_validity(const Certificate& cert, int64_t now) {
  // Reversed dates are caught first; otherwise they would be reported as expired or not yet valid,
  // depending on the time.
  if (cert.not_before() > cert.not_after()) {
    return PathFailure{PathFailureKind::InvalidCertValidity, {}};
  }
  // Both ends are inclusive: a certificate is still valid when now equals not_before or not_after.
  if (now < cert.not_before()) {
    return PathFailure{PathFailureKind::CertNotValidYet,
                       fmt::format("{{ time: {}, not_before: {} }}", utc_time_text(now),
                                   utc_time_text(cert.not_before()))};
  }
  if (now > cert.not_after()) {
    return PathFailure{PathFailureKind::CertExpired,
                       fmt::format("{{ time: {}, not_after: {} }}", utc_time_text(now),
                                   utc_time_text(cert.not_after()))};
  }
  return std::nullopt;
}

Failure check_basic_constraints(const Certificate& cert, Role role, size_t sub_ca_count) {
  const auto& bc = cert.basic_constraints();
  const bool is_ca = bc && bc->ca;
  if (role == Role::EndEntity && is_ca) return PathFailure{PathFailureKind::CaUsedAsEndEntity, {}};
  if (role == Role::Issuer && !is_ca) return PathFailure{PathFailureKind::EndEntityUsedAsCa, {}};
  // The count is of intermediates already below this issuer, without the end entity. With a path
  // length of 0, an issuer directly above the end entity passes (0 > 0 is false), and the next one
  // up fails (1 > 0).
  if (role == Role::Issuer && bc->path_len && sub_ca_count > *bc->path_len) {
    return PathFailure{PathFailureKind::PathLenConstraintViolated, {}};
  }
  return std::nullopt;
}

Failure check_purpose(const Certificate& cert, Role role, const PathPolicy& policy) {
  const auto& purposes = cert.purposes();
  if (!purposes) {
    // Without the extension, WholePath refuses any role and EndEntity refuses the end entity
    // alone, while IfPresent lets it through. Once the extension is present, the rule no longer
    // matters and the purpose must be listed.
    const bool required = policy.rule == EkuRule::WholePath ||
                          (policy.rule == EkuRule::EndEntity && role == Role::EndEntity);
    if (required) return PathFailure{PathFailureKind::RequiredEkuNotFound, {}};
    return std::nullopt;
  }
  if (purposes->empty()) return PathFailure{PathFailureKind::EmptyEkuExtension, {}};
  for (const auto& purpose : *purposes) {
    // Identifiers are compared as whole strings, so one exact match is enough and no entry acts as
    // a wildcard.
    if (purpose == policy.required_purpose) return std::nullopt;
  }
  return PathFailure{PathFailureKind::RequiredEkuNotFound, {}};
}

// What a certificate must be, whoever issued it.
Failure check_on_its_own(const Certificate& cert, Role role, size_t sub_ca_count, int64_t now,
                         const PathPolicy& policy) {
  // The order decides which failure is reported when several apply: an expired certificate that
  // also lacks the purpose is reported as expired.
  if (auto f = check_form(cert)) return f;
  if (auto f = check_validity(cert, now)) return f;
  if (auto f = check_basic_constraints(cert, role, sub_ca_count)) return f;
  return check_purpose(cert, role, policy);
}

Failure check_name_constraints(const Certificate& constraining, const Certificate& end_entity) {
  if (!constraining.has_name_constraints()) return std::nullopt;
  gnutls_x509_name_constraints_t raw = nullptr;
  if (gnutls_x509_name_constraints_init(&raw) < 0) {
    return PathFailure{PathFailureKind::MalformedNameConstraint, {}};
  }
  // From here the handle frees the constraints on each return; raw is just a shorthand for the
  // calls.
  NameConstraintsHandle nc(raw);
  unsigned critical = 0;
  if (gnutls_x509_crt_get_name_constraints(constraining.handle(), raw, 0, &critical) < 0) {
    return PathFailure{PathFailureKind::MalformedNameConstraint, {}};
  }
  for (auto type : {GNUTLS_SAN_DNSNAME, GNUTLS_SAN_RFC822NAME, GNUTLS_SAN_IPADDRESS}) {
    // The library answers zero when a name of this type breaks the constraints, and one refused
    // type is enough to fail.
    if (!gnutls_x509_name_constraints_check_crt(raw, type, end_entity.handle())) {
      return PathFailure{PathFailureKind::NameConstraintViolation, {}};
    }
  }
  return std::nullopt;
}

bool same_certificate(const Certificate& a, const Certificate& b) {
  // Subject and key are compared, not the whole encoding, so a certificate reissued for the same
  // name and key counts as the same one.
  return a.subject() == b.subject() && a.spki() == b.spki();
}

// A depth-first search for a path from the end entity to an anchor; it reports the most
// telling failure of all the candidate paths when none works.
class PathSearch {
 public:
  // The inputs are held by reference and the path by pointers into them, so they must outlive the
  // search and stay unchanged while it runs.
  PathSearch(const std::vector<Result<Certificate>>& intermediates, const RootSet& anchors,
             int64_t now, const PathPolicy& policy)
      : intermediates_(intermediates), anchors_(anchors), now_(now), policy_(policy) {}

  Failure from(const Certificate& end_entity) {
    // The end entity's own failures return at once, since no choice of issuer could mend them.
    if (auto f = check_on_its_own(end_entity, Role::EndEntity, 0, now_, policy_)) return f;
    std::vector<const Certificate*> path{&end_entity};
    return extend(path);
  }

 private:
  // Looks for an issuer of path.back().
  Failure extend(std::vector<const Certificate*>& path) {
    if (++build_calls_ > kMaxBuildCalls) {
      return PathFailure{PathFailureKind::MaximumPathBuildCallsExceeded, {}};
    }
    const Certificate& cert = *path.back();
    // The starting value has the lowest rank, so any other kind met on the way replaces it.
    PathFailure best{PathFailureKind::UnknownIssuer, {}};

    for (const Certificate& anchor : anchors_.anchors()) {
      // Name matching comes before the signature check, so unrelated anchors use none of the
      // signature budget.
      if (anchor.subject() != cert.issuer()) continue;
      Failure f = verify_signature(cert, anchor);
      // Name constraints are checked once an anchor's signature holds, when the whole path is
      // known.
      if (!f) f = check_constraints_on(path, anchor);
      if (!f) return std::nullopt;
      if (is_fatal(*f)) return f;
      keep_most_telling(best, *f);
    }

    // The end entity is not counted: a path holding it and two intermediates gives 2.
    const size_t sub_ca_count = path.size() - 1;
    for (const auto& candidate : intermediates_) {
      if (!candidate) {
        // An unreadable intermediate does not stop the search, but its failure takes part in the
        // ranking. If no issuer is found, a broken one is therefore reported in place of
        // UnknownIssuer.
        keep_most_telling(best, failure_of(candidate.error()));
        continue;
      }
      const Certificate& issuer = *candidate;
      // Skipping certificates already on the path stops two authorities that certify each other
      // from being climbed in circles.
      if (issuer.subject() != cert.issuer() || in_path(path, issuer)) continue;
      // With six intermediates on the path, a seventh is refused, though an anchor was still tried
      // above.
      if (sub_ca_count >= kMaxSubCaCount) {
        keep_most_telling(best, PathFailure{PathFailureKind::MaximumPathDepthExceeded, {}});
        continue;
      }
      // The certificate's own checks run first, so an expired or unsuitable issuer costs no
      // signature check.
      Failure f = check_on_its_own(issuer, Role::Issuer, sub_ca_count, now_, policy_);
      if (!f) f = verify_signature(cert, issuer);
      if (!f) {
        path.push_back(&issuer);
        f = extend(path);
        // The path is shared by all levels, so it must be restored before the next candidate,
        // whether or not the branch succeeded.
        path.pop_back();
      }
      if (!f) return std::nullopt;
      if (is_fatal(*f)) return f;
      keep_most_telling(best, *f);
    }
    return best;
  }

  Failure verify_signature(const Certificate& cert, const Certificate& issuer) {
    // The count rises before the test, so 100 checks are allowed and the 101st fails. It covers
    // anchors and intermediates across all branches.
    if (++signature_checks_ > kMaxSignatureChecks) {
      return PathFailure{PathFailureKind::MaximumSignatureChecksExceeded, {}};
    }
    return check_signed_by(cert, issuer, policy_.algorithms);
  }

  // The name constraints of the anchor and of every intermediate hold for the end entity.
  static Failure check_constraints_on(const std::vector<const Certificate*>& path,
                                      const Certificate& anchor) {
    // The front of the path is the end entity; the loop starts at 1 to skip it and reach the
    // intermediates.
    if (auto f = check_name_constraints(anchor, *path.front())) return f;
    for (size_t i = 1; i < path.size(); ++i) {
      if (auto f = check_name_constraints(*path[i], *path.front())) return f;
    }
    return std::nullopt;
  }

  static bool in_path(const std::vector<const Certificate*>& path, const Certificate& cert) {
    for (const Certificate* c : path) {
      if (same_certificate(*c, cert)) return true;
    }
    return false;
  }

  const std::vector<Result<Certificate>>& intermediates_;
  const RootSet& anchors_;
  int64_t now_;
  const PathPolicy& policy_;
  unsigned signature_checks_ = 0;
  unsigned build_calls_ = 0;
};

}  // namespace

PathPolicy ticket_signing_policy() {
  return {std::string(kTicketSigningPurpose), EkuRule::WholePath, AlgorithmSet::Ticket};
}

PathPolicy server_auth_policy() {
  return {std::string(kServerAuthPurpose), EkuRule::IfPresent, AlgorithmSet::Tls};
}

PathPolicy relay_purpose_policy() {
  return {std::string(kRelayPurpose), EkuRule::EndEntity, AlgorithmSet::Tls};
}

Status check_path(ByteView end_entity, std::span<const Der> intermediates, const RootSet& anchors,
                  int64_t now, const PathPolicy& policy) {
  // An unreadable end entity fails here, before any intermediate is parsed.
  TAVREN_ASSIGN_OR_RETURN(const Certificate ee, Certificate::parse(end_entity));
  return check_path(ee, intermediates, anchors, now, policy);
}

Status check_path(const Certificate& end_entity, std::span<const Der> intermediates,
                  const RootSet& anchors, int64_t now, const PathPolicy& policy) {
  std::vector<Result<Certificate>> parsed;
  parsed.reserve(intermediates.size());
  // Parse failures are stored with the results, so one bad intermediate does not prevent a path
  // through the others.
  for (const Der& der : intermediates)
    parsed.push_back(Certificate::parse(der));

  PathSearch search(parsed, anchors, now, policy);
  if (auto failure = search.from(end_entity)) return path_error(std::move(*failure));
  return success();
}

}  // namespace tavren::trust
