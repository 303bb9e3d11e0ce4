/*
 * Turns a configured congestion controller name into a CongestionKind and gathers the parameters
 * that kind needs. Free text goes through canonical_cc_name first, since cc_kind_from_canonical
 * knows no aliases; choose_congestion then reads the settings for the result. Both name lookups
 * fall back to bbr, so an unknown name is not an error.
 */
#include "quic/congestion_choice.hpp"

#include "platform/text.hpp"
#include "quic/native/ngtcp2_settings.hpp"

namespace tavren::quic {

std::string_view cc_kind_name(CongestionKind kind) {
  switch (kind) {
    case CongestionKind::bbr:
      return "bbr";
    case CongestionKind::bbr_bounded:
      return "bbr-bounded";
    case CongestionKind::forwarder:
      return "forwarder";
    case CongestionKind::cubic:
      return "cubic";
    case CongestionKind::newreno:
      return "newreno";
    case CongestionKind::copa:
      return "copa";
  }
  return "bbr";
}

std::string_view canonical_cc_name(const std::optional<std::string>& name) {
  // A missing name is treated as an empty one and ends as bbr; " Relay " becomes "relay" and
  // returns "forwarder".
  const std::string lowered =
      platform::ascii_lower(platform::trim_unicode_space(name ? *name : std::string{}));
  if (lowered == "reno" || lowered == "newreno") return "newreno";
  if (lowered == "copa") return "copa";
  if (lowered == "cubic") return "cubic";
  if (lowered == "relay" || lowered == "forwarder") return "forwarder";
  if (lowered == "bounded" || lowered == "bbr-bounded") return "bbr-bounded";
  return "bbr";
}

CongestionKind cc_kind_from_canonical(std::string_view canonical) {
  // bbr is left out because the fallback below returns it.
  for (const auto kind : {CongestionKind::bbr_bounded, CongestionKind::forwarder,
                          CongestionKind::cubic, CongestionKind::newreno, CongestionKind::copa}) {
    if (cc_kind_name(kind) == canonical) return kind;
  }
  return CongestionKind::bbr;
}

bool CongestionChoice::runs_in_ngtcp2() const {
  return kind == CongestionKind::bbr || kind == CongestionKind::cubic ||
         kind == CongestionKind::newreno;
}

ngtcp2_cc_algo ngtcp2_algo(const CongestionChoice& choice) {
  switch (choice.kind) {
    case CongestionKind::cubic:
      return NGTCP2_CC_ALGO_CUBIC;
    case CongestionKind::newreno:
      return NGTCP2_CC_ALGO_RENO;
    // Kinds that ngtcp2 cannot run also land here, so check runs_in_ngtcp2 before relying on the
    // result.
    default:
      return NGTCP2_CC_ALGO_BBR;
  }
}

CongestionChoice choose_congestion(CongestionKind kind, const SettingLookup& lookup) {
  CongestionChoice choice;
  choice.kind = kind;
  // At most one of the two optionals is set.
  if (kind == CongestionKind::copa) choice.copa = CopaConfig{copa_delta(lookup)};
  if (kind == CongestionKind::bbr_bounded) choice.bounded = sender_bounds(lookup);
  if (kind == CongestionKind::forwarder) choice.bounded = forwarder_bounds(lookup);
  return choice;
}

}  // namespace tavren::quic
