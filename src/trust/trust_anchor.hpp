#pragma once

#include <span>
#include <vector>

#include "platform/error.hpp"
#include "trust/certificate.hpp"
#include "trust/der.hpp"

namespace tavren::trust {

// The trust anchors a path may end at: root certificates whose subject, key and name
// constraints count (their own validity and extensions are not checked).
class RootSet {
 public:
  void add(Certificate anchor) { anchors_.push_back(std::move(anchor)); }
  const std::vector<Certificate>& anchors() const { return anchors_; }
  size_t size() const { return anchors_.size(); }
  bool empty() const { return anchors_.empty(); }

 private:
  std::vector<Certificate> anchors_;
};

// Turns one root certificate into a trust anchor.
Result<Certificate> make_trust_anchor(ByteView der);

// Every root that yields a trust anchor, and how many did not.
struct TrustAnchors {
  RootSet roots;
  unsigned skipped = 0;
};
TrustAnchors trust_anchors_from(std::span<const Der> roots);

// All the roots, or the first one that is not a usable anchor; refuses an empty list.
// For the relay verifier, whose root list must be usable as a whole.
Result<RootSet> relay_root_set(std::span<const Der> roots);

}  // namespace tavren::trust
