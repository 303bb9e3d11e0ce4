#pragma once

// The transport settings in ngtcp2's terms; only the module's .cpp files and tests include it.

#include <ngtcp2/ngtcp2.h>

#include "quic/congestion_choice.hpp"
#include "quic/transport_settings.hpp"

namespace tavren::quic {

// What ngtcp2 runs for a choice: its own controller, or its BBR in place of ours.
ngtcp2_cc_algo ngtcp2_algo(const CongestionChoice& choice);

// Writes the settings into ngtcp2's structures, which the caller has filled with
// ngtcp2_settings_default and ngtcp2_transport_params_default. ngtcp2's own flow-control
// defaults are 0, which would stall every stream, so an unrepresentable window is
// replaced by the built-in default rather than left at 0. The keep-alive goes to
// ngtcp2_conn_set_keep_alive_timeout once the connection exists.
void apply_to_ngtcp2(const TransportSettings& settings, ngtcp2_settings& ng_settings,
                     ngtcp2_transport_params& params);

}  // namespace tavren::quic
