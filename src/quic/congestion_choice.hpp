#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quic/cc_params.hpp"

namespace tavren::quic {

enum class CongestionKind { bbr, bbr_bounded, forwarder, cubic, newreno, copa };

// The canonical name: "bbr", "bbr-bounded", "forwarder", "cubic", "newreno", "copa".
std::string_view cc_kind_name(CongestionKind kind);

// Trims, lower-cases ASCII and resolves the aliases; anything unknown is "bbr".
std::string_view canonical_cc_name(const std::optional<std::string>& name);
CongestionKind cc_kind_from_canonical(std::string_view canonical);

// The controller every connection runs, with the parameters read when it was chosen.
struct CongestionChoice {
  CongestionKind kind = CongestionKind::bbr;
  std::optional<CopaConfig> copa;        // set for copa
  std::optional<BoundedConfig> bounded;  // set for bbr-bounded and forwarder

  std::string_view name() const { return cc_kind_name(kind); }
  // Whether ngtcp2 can run this controller itself; the system's own ones it cannot.
  bool runs_in_ngtcp2() const;
};

// Reads the parameters of the controller from the lookup.
CongestionChoice choose_congestion(CongestionKind kind,
                                   const SettingLookup& lookup = default_lookup());

}  // namespace tavren::quic
