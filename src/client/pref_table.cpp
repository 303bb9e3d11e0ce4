/*
 * Ties each yes/no preference to its environment variable, its reader, its saver and its warning,
 * so that callers can work from a row instead of branching on the preference.
 */
#include "client/pref_table.hpp"

#include <algorithm>
#include <cassert>

namespace tavren::client {

namespace cs = client_settings;

// Built on the first call, which the language makes thread-safe, and references to it stay valid
// until static destruction. The size is part of the type: a new row needs it raised here and in
// the header, and a row too few would compile but leave a last entry with null function pointers.
const std::array<BoolPrefRow, 7>& bool_pref_rows() {
  static const std::array<BoolPrefRow, 7> rows{{
      {Pref::TenBit, "TAVREN_CLIENT_10BIT", cs::effective_ten_bit, cs::save_destination_ten_bit,
       "the 10-bit choice applies now but could not be saved"},
      {Pref::ThrottleUnfocused, "TAVREN_CLIENT_THROTTLE_UNFOCUSED",
       cs::effective_throttle_unfocused, cs::save_destination_throttle_unfocused,
       "the throttle choice applies now but could not be saved"},
      {Pref::FullResolution, "TAVREN_CLIENT_FULL_RESOLUTION", cs::effective_full_resolution,
       cs::save_destination_full_resolution,
       "the full-resolution choice applies now but could not be saved"},
      {Pref::ReduceColor, "TAVREN_CLIENT_REDUCE_COLOR", cs::effective_reduce_color,
       cs::save_destination_reduce_color, "the colour choice applies now but could not be saved"},
      {Pref::FpsInTitle, "TAVREN_CLIENT_FPS_IN_TITLE", cs::effective_fps_in_title,
       cs::save_destination_fps_in_title,
       "the title frame-rate choice applies now but could not be saved"},
      {Pref::SwapCtrlMeta, "TAVREN_CLIENT_SWAP_CTRL_META", cs::effective_swap_ctrl_meta,
       cs::save_destination_swap_ctrl_meta,
       "the Ctrl and Command choice applies now but could not be saved"},
      {Pref::MuteUnfocused, "TAVREN_CLIENT_MUTE_UNFOCUSED", cs::effective_mute_unfocused,
       cs::save_destination_mute_unfocused,
       "the unfocused-audio choice applies now but could not be saved"},
  }};
  return rows;
}

// Searches by value, so row order need not follow the enum.
const BoolPrefRow& bool_pref_row(Pref pref) {
  const auto& rows = bool_pref_rows();
  const auto found = std::find_if(rows.begin(), rows.end(),
                                  [pref](const BoolPrefRow& r) { return r.pref == pref; });
  assert(found != rows.end());
  return *found;
}

}  // namespace tavren::client
