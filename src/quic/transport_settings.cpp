/*
 * Reads the transport settings through a lookup and later carries them over to ngtcp2.
 * transport_settings fills one TransportSettings in five steps, each writing fields of its own and
 * logging where there is something to tell. A value that QUIC could not represent leaves its
 * optional empty instead of raising an error. apply_to_ngtcp2 then copies the windows, the idle
 * timeout, the datagram offer and the congestion algorithm into ngtcp2's structures; the
 * keep-alive, the segmentation switch and the send buffer stay in TransportSettings for others to
 * read.
 */
#include "quic/transport_settings.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "env/log.hpp"
#include "platform/text.hpp"
#include "quic/native/ngtcp2_settings.hpp"
#include "quic/number_settings.hpp"

namespace tavren::quic {
namespace {

// QUIC's variable-length integers hold 62 bits, so 2^62 is the first value that cannot go on the
// wire.
constexpr uint64_t kVarintLimit = uint64_t{1} << 62;
// 80,000 kbit/s for 400 ms, the two figures logged in set_windows, is 32,000,000 bits or 4,000,000
// bytes.
constexpr uint64_t kDefaultStreamWindow = 4'000'000;
constexpr uint64_t kDatagramBuffer = 262'144;

// An absent value becomes an empty string, so callers treat unset and blank alike.
std::string trimmed_lower(const std::optional<std::string>& value) {
  return platform::ascii_lower(platform::trim_unicode_space(value ? *value : std::string{}));
}

// The connection window is four stream windows: 4,000,000 gives 16,000,000. Each is checked by
// itself, because a stream window of 2^60 still fits while four times that is 2^62 and does not;
// then only the connection window stays absent.
void set_windows(TransportSettings& settings, const SettingLookup& lookup) {
  const uint64_t w = env_u64("TAVREN_STREAM_RECEIVE_WINDOW", kDefaultStreamWindow, lookup);
  if (w < kVarintLimit) settings.stream_receive_window = w;
  // Any w of 2^62 or more makes the product saturate, so the check below covers it too.
  const uint64_t connection = w >= kVarintLimit ? UINT64_MAX : 4 * w;
  if (connection < kVarintLimit) settings.connection_receive_window = connection;
  log::debug(log::kQuicTarget, "quic: flow-control windows sized from the ladder's top rung",
             {{"stream_receive_window", w}, {"peak_kbps", 80000}, {"worst_case_rtt_ms", 400}});
}

// Logs the choice with the tuning values that belong to its kind. The bounds are read again from
// the same lookup, since CongestionChoice is asked only for its kind and name here.
void log_congestion(const CongestionChoice& choice, const SettingLookup& lookup) {
  std::vector<log::Field> fields{{"congestion", choice.name()}};
  if (choice.kind == CongestionKind::bbr_bounded) {
    const BoundedConfig bounds = sender_bounds(lookup);
    fields.emplace_back("bdp_multiple", bounds.bdp_multiple);
    fields.emplace_back("target_queue_ms", bounds.target_queue_ms);
  } else if (choice.kind == CongestionKind::forwarder) {
    const BoundedConfig bounds = forwarder_bounds(lookup);
    fields.emplace_back("bdp_multiple", bounds.bdp_multiple);
    // The floor is held in bytes per second: 1,250,000 times 8 over 1,000,000 is logged as 10
    // Mbit/s.
    fields.emplace_back("floor_mbit_s", bounds.floor_rate * 8.0 / 1'000'000.0);
  } else if (choice.kind == CongestionKind::copa) {
    fields.emplace_back("copa_delta", copa_delta(lookup));
  }
  log::info(log::kQuicTarget,
            fmt::format("quic: congestion controller ({}=cubic reverts to {}'s default, "
                        "bbr-bounded clamps the window to the measured delivery rate, "
                        "forwarder is the relay's)",
                        "TAVREN_CC", kQuicImplementation),
            std::move(fields));
}

void set_congestion(TransportSettings& settings, const SettingLookup& lookup) {
  const auto requested = lookup("TAVREN_CC");
  const std::string lowered = trimmed_lower(requested);
  // A value of nothing but spaces is passed on as absent, so it selects the default without the
  // warning below.
  const std::string_view name = canonical_cc_name(lowered.empty() ? std::nullopt : requested);
  settings.congestion = choose_congestion(cc_kind_from_canonical(name), lookup);
  // A fallback shows only in the result: the text was neither blank nor "bbr", yet the canonical
  // name is "bbr". Text that is not blank also means that requested holds a value, which the
  // dereference below needs.
  if (!lowered.empty() && lowered != "bbr" && name == "bbr") {
    log::warn(log::kQuicTarget,
              "VESK_CC names a congestion controller this build does not know;              it "
              "fell back to the default. Valid: bbr, bbr-bounded (or bounded), forwarder (or "
              "relay), cubic, newreno, copa",
              {{"requested", *requested}, {"applied", "bbr"}});
  }
  log_congestion(settings.congestion, lookup);
  // The chosen kind stays in the settings even when ngtcp2 cannot run it; the algorithm actually
  // handed over is picked by ngtcp2_algo in apply_to_ngtcp2.
  if (!settings.congestion.runs_in_ngtcp2()) {
    log::warn(log::kQuicTarget,
              fmt::format("quic: {} cannot take the system's own congestion controllers; "
                          "connections run its BBR instead",
                          kQuicImplementation),
              {{"congestion", settings.congestion.name()}, {"applied", "bbr"}});
  }
}

// The value is judged twice: gso_setting_on decides on or off, and the word list only decides
// whether to warn. "2" therefore warns and leaves GSO on, while "off" turns it off without that
// warning.
void set_segmentation(TransportSettings& settings, const SettingLookup& lookup) {
  const auto g = lookup("TAVREN_GSO");
  settings.segmentation_offload = gso_setting_on(g);
  const std::string lowered = trimmed_lower(g);
  static constexpr std::string_view known[] = {"0", "1", "on", "no", "off", "yes", "true", "false"};
  // Unset or blank counts as understood, as it is the normal way to ask for the default.
  bool understood = lowered.empty();
  for (const auto word : known)
    understood = understood || lowered == word;
  if (!understood) {
    log::warn(
        log::kQuicTarget,
        fmt::format("{} is neither on nor off, so GSO stays on. 0 turns it off", "TAVREN_GSO"),
        {{"requested", *g}});
  }
  if (!settings.segmentation_offload) {
    log::info(log::kQuicTarget,
              fmt::format("quic: GSO is off ({}=0); {} sends each datagram on its own",
                          "TAVREN_GSO", kQuicImplementation));
  }
}

void set_timers(TransportSettings& settings, const SettingLookup& lookup) {
  const auto idle = env_duration_ms("TAVREN_IDLE_TIMEOUT_MS", 15, lookup);
  // A negative count turns into at least 2^63 in the cast, so this one comparison rejects it along
  // with values too large for QUIC, and the timeout stays absent.
  if (static_cast<uint64_t>(idle.count()) < kVarintLimit) settings.idle_timeout = idle;
  // No range check here: the keep-alive is not a transport parameter, and apply_to_ngtcp2 does not
  // send it.
  settings.keep_alive = env_duration_ms("TAVREN_KEEPALIVE_MS", 4, lookup);
}

void set_datagrams(TransportSettings& settings, const SettingLookup& lookup) {
  settings.datagram_send_buffer = env_u64("TAVREN_DATAGRAM_SEND_BUFFER", kDatagramBuffer, lookup);
  settings.datagram_receive_buffer =
      env_u64("TAVREN_DATAGRAM_RECV_BUFFER", kDatagramBuffer, lookup);
  log::info(log::kQuicTarget,
            fmt::format("quic: datagram queue bounds ({} on the sender,          {} on the "
                        "receiver)",
                        "TAVREN_DATAGRAM_SEND_BUFFER", "TAVREN_DATAGRAM_RECV_BUFFER"),
            {{"send_bytes", env_u64("TAVREN_DATAGRAM_SEND_BUFFER", kDatagramBuffer, lookup)},
             {"recv_bytes", env_u64("TAVREN_DATAGRAM_RECV_BUFFER", kDatagramBuffer, lookup)}});
  const auto refuse = lookup("TAVREN_DATAGRAMS");
  // Only the exact text "0" refuses datagrams. There is no trimming and no list of words as for
  // GSO, so "off" leaves them on.
  if (refuse && *refuse == "0") {
    // This must come after the assignment above. The empty optional, not a size of zero, is what
    // makes apply_to_ngtcp2 offer no datagrams.
    settings.datagram_receive_buffer.reset();
    log::warn(log::kQuicTarget,
              fmt::format("{}=0: refusing QUIC datagrams, so video and audio              fall "
                          "back to the reliable stream. Diagnostic only -- this gives              "
                          "up datagram video's whole point, which is not waiting for a            "
                          "  retransmit of a frame that is already stale.",
                          "TAVREN_DATAGRAMS"));
  }
}

}  // namespace

// Only the four off words are tested, so an absent, blank or unknown value means on.
bool gso_setting_on(const std::optional<std::string>& value) {
  const std::string lowered = trimmed_lower(value);
  return !(lowered == "0" || lowered == "no" || lowered == "off" || lowered == "false");
}

// create_udp_socket asks here, so the socket's probe and set_segmentation follow the same rule for
// the same variable.
bool gso_enabled(const SettingLookup& lookup) {
  return gso_setting_on(lookup("TAVREN_GSO"));
}

// No step reads a field that another step wrote, so their order shows only in the log.
TransportSettings transport_settings(const SettingLookup& lookup) {
  TransportSettings settings;
  set_windows(settings, lookup);
  set_congestion(settings, lookup);
  set_segmentation(settings, lookup);
  set_timers(settings, lookup);
  set_datagrams(settings, lookup);
  return settings;
}

void apply_to_ngtcp2(const TransportSettings& settings, ngtcp2_settings& ng_settings,
                     ngtcp2_transport_params& params) {
  // An absent window gets the built-in default here: 4,000,000 bytes for a stream and, below,
  // 16,000,000 for the connection.
  const uint64_t stream = settings.stream_receive_window.value_or(kDefaultStreamWindow);
  // The three stream limits are equal, so a stream gets the same window whichever side opened it
  // and whether it runs one way or both.
  params.initial_max_stream_data_bidi_local = stream;
  params.initial_max_stream_data_bidi_remote = stream;
  params.initial_max_stream_data_uni = stream;
  params.initial_max_data = settings.connection_receive_window.value_or(4 * kDefaultStreamWindow);
  // Without a timeout the field keeps whatever the caller's params already held.
  if (settings.idle_timeout) {
    // ngtcp2 keeps nanoseconds and adds them to time stamps: keep far from the top.
    constexpr uint64_t largest_ms = UINT64_MAX / 4 / NGTCP2_MILLISECONDS;
    const auto ms = static_cast<uint64_t>(settings.idle_timeout->count());
    // The clamp comes before the multiplication, which could otherwise wrap. 15,000 ms becomes
    // 15,000,000,000 ns; the cap is about 4.6 * 10^12 ms.
    params.max_idle_timeout = std::min(ms, largest_ms) * NGTCP2_MILLISECONDS;
  }
  // Only the presence of the receive buffer counts, not its size. A limit of 0 tells the peer that
  // DATAGRAM frames are not accepted.
  params.max_datagram_frame_size = settings.datagram_receive_buffer ? kMaxDatagramFrameSize : 0;
  ng_settings.cc_algo = ngtcp2_algo(settings.congestion);
}

}  // namespace tavren::quic
