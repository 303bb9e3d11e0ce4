/*
 * Reads the DSCP setting and turns the results of socket tuning into log events. The report
 * functions only receive outcomes that create_udp_socket has gathered; they neither touch the
 * socket nor return anything, so they cannot stop its creation. The one piece of lasting state is
 * the flag that limits the platform note to once per process.
 */
#include "quic/udp_socket_reports.hpp"

#include <mutex>

#include "env/log.hpp"
#include "platform/text.hpp"
#include "quic/number_settings.hpp"

namespace tavren::quic {

uint32_t dscp_setting(const SettingLookup& lookup) {
  const auto text = lookup("TAVREN_DSCP");
  if (!text) return kDefaultDscp;
  const auto value = parse_unsigned_decimal(platform::trim_unicode_space(*text));
  // A DSCP has six bits, so 63 is the largest: "46" is used as it is, while "64" and "abc" both
  // give 32.
  if (!value || *value >= 64) return kDefaultDscp;
  return static_cast<uint32_t>(*value);
}

void report_buffer_sizes(const BufferSizes& sizes) {
  // With the default of 2,097,152 the warning starts below 1,048,576. A size that could not be
  // read is 0 and so warns as well.
  if (sizes.got_recv < sizes.want_recv / 2) {
    log::warn(log::kQuicTarget,
              "the OS clamped the UDP receive buffer; kernel drops under load are likely        "
              "      and will look like network loss",
              {{"want_recv", sizes.want_recv}, {"got_recv", sizes.got_recv}});
    // The warning replaces the summary, so the send sizes are not logged in this case.
    return;
  }
  log::info(log::kQuicTarget, "udp: socket buffers set",
            {{"want_recv", sizes.want_recv},
             {"got_recv", sizes.got_recv},
             {"want_send", sizes.want_send},
             {"got_send", sizes.got_send}});
}

void report_offloads(const Result<OffloadState>& state, bool gso_enabled) {
  if (!state) {
    log::debug(log::kQuicTarget, "udp: could not probe kernel offloads",
               {{"error", state.error().full()}});
    return;
  }
  // Sends are batched only if the kernel takes at least two segments and the setting allows it.
  const bool batches = state->gso_segments >= 2 && gso_enabled;
  log::info(log::kQuicTarget,
            "udp: kernel offloads negotiated (gso_segments=1 would mean no send offload at all)",
            {{"gso_segments", state->gso_segments},
             {"gro_segments", state->gro_segments},
             {"quic_batches_sends", batches}});
  // With GSO turned off by the setting, single sends are expected and there is nothing to warn
  // about.
  if (gso_enabled && state->gso_segments < 2) {
    log::warn(log::kQuicTarget,
              "udp: GSO is unavailable on this socket, so every datagram costs its own          "
              "                syscall. That caps the packet rate well below what the link can "
              "carry");
  }
}

void report_dscp(uint32_t dscp, const Result<int>& read_back, const Status& set) {
  if (!set) {
    log::warn(log::kQuicTarget, "udp: could not set DSCP",
              {{"error", set.error().full()}, {"dscp", dscp}});
  } else {
    std::vector<log::Field> fields{{"dscp", dscp}, {"tos", dscp * 4}};
    // If the read-back failed, the field is left out instead of showing a made-up value.
    if (read_back.ok()) fields.emplace_back("read_back", *read_back);
    log::info(log::kQuicTarget, "udp: DSCP requested (32 = CS4 = AC_VI on WMM)", std::move(fields));
  }
}

void dscp_platform_note_once() {
  static std::once_flag once;
  // Sockets may be created on several threads at once; call_once lets one log the note while the
  // others wait for it.
  std::call_once(once, dscp_platform_note);
}

}  // namespace tavren::quic
