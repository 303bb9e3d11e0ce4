/*
 * Parses root certificates into trust anchors under two policies: trust_anchors_from passes over
 * unusable roots and counts them, relay_root_set stops at the first one. Both go through
 * make_trust_anchor, so they agree on what is usable.
 */
#include "trust/trust_anchor.hpp"

#include <fmt/format.h>

#include "trust/path_failure.hpp"

namespace tavren::trust {

Result<Certificate> make_trust_anchor(ByteView der) {
  auto cert = Certificate::parse(der);
  if (!cert) {
    const auto* failure = cert.error().find<PathFailure>();
    if (failure) {
      // The PathFailure stays inside the new error, so callers can still find it by type behind
      // the reworded text.
      return Error::with(*failure,
                         fmt::format("the certificate cannot be read ({})", failure->text()));
    }
    std::string text = fmt::format("the certificate cannot be read ({})", cert.error().full());
    return std::move(cert).error().reword(std::move(text));
  }
  return cert;
}

TrustAnchors trust_anchors_from(std::span<const Der> roots) {
  TrustAnchors out;
  for (const Der& der : roots) {
    auto anchor = make_trust_anchor(der);
    if (anchor) {
      out.roots.add(std::move(anchor).value());
    } else {
      ++out.skipped;
    }
  }
  return out;
}

Result<RootSet> relay_root_set(std::span<const Der> roots) {
  RootSet set;
  for (const Der& der : roots) {
    TAVREN_ASSIGN_OR_RETURN(auto anchor, make_trust_anchor(der));
    set.add(std::move(anchor));
  }
  // Reached with an empty set only if no roots were given, since a bad root has already returned
  // above.
  if (set.empty()) return Error("no trust roots to verify a relay against");
  return set;
}

}  // namespace tavren::trust
