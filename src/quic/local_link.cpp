/*
 * Condenses what is known about the wireless link into one line of text and logs it. Two sources
 * share the summary format: a netsh report, picked apart by netsh_field, and the list of
 * interfaces that probe_local_link gets from its source. local_link_report runs that probe through
 * one static LinkReportOnce, whose mutex guards both the done flag and the stored answer.
 */
#include "quic/local_link.hpp"

#include "env/log.hpp"
#include "platform/text.hpp"

namespace tavren::quic {
namespace {

std::string summary(std::string_view ssid, std::string_view radio, std::string_view band,
                    std::string_view rx, std::string_view tx, std::string_view signal) {
  std::string text = "wifi ssid=";
  text.append(ssid).append(" radio=").append(radio).append(" band=").append(band);
  text.append(" rx=").append(rx).append("Mbps tx=").append(tx).append("Mbps signal=");
  text.append(signal);
  return text;
}

}  // namespace

std::optional<std::string> netsh_field(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The rest is cut off before the line is examined, so each continue makes progress. A last
    // line without a newline leaves an empty rest, which ends the loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Comparing the start of the trimmed line keeps the key "SSID" from matching a "BSSID" line. A
    // longer field name that begins with the key does match.
    if (!platform::trim_unicode_space(line).starts_with(key)) continue;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // Only the first colon separates, so a value may contain more: "SSID : cafe:5g" gives
    // "cafe:5g".
    return std::string(platform::trim_unicode_space(line.substr(colon + 1)));
  }
  return std::nullopt;
}

std::string summarize_netsh_interfaces(std::string_view output) {
  const std::string text = platform::utf8_lossy(output);
  const auto ssid = netsh_field(text, "SSID");
  // Without a network name there is no link to describe; any other missing field is only shown as
  // "?".
  if (!ssid || ssid->empty()) return std::string(kNoWireless);
  const auto field = [&](std::string_view key) { return netsh_field(text, key).value_or("?"); };
  return summary(*ssid, field("Radio type"), field("Band"), field("Receive rate (Mbps)"),
                 field("Transmit rate (Mbps)"), field("Signal"));
}

std::string summarize_wireless(const std::vector<platform::WirelessInterface>& interfaces) {
  if (interfaces.empty()) return std::string(kNoWireless);
  // The kernel's status names neither the network nor the negotiated rates.
  const auto& first = interfaces.front();
  const std::string signal = first.signal_level.empty() ? "?" : first.signal_level + "dBm";
  return summary("?", "?", "?", "?", "?", signal);
}

std::optional<std::string> probe_local_link(const WirelessSource& source) {
  const auto interfaces = source();
  // A missing list means the state is unknown and stays nothing, while an empty list is an answer
  // and becomes kNoWireless.
  if (!interfaces) return std::nullopt;
  return summarize_wireless(*interfaces);
}

void LinkReportOnce::run(const Probe& probe) {
  // Held for the whole probe, so that a second caller waits for the report to be written.
  platform::MutexLock lock(mutex_);
  if (done_) return;
  // Set before the probe runs, so a probe that finds nothing or throws is not tried again.
  done_ = true;
  link_ = probe();
  if (!link_) {
    log::debug(log::kQuicLinkTarget,
               "net: could not determine the local link type (no platform tool); this is "
               "'unknown', not 'wired'");
    return;
  }
  log::info(log::kQuicLinkTarget,
            "net: the local link. **A negotiated PHY rate is a CEILING, not throughput** -- but "
            "a session delivering a thousandth of it is not being limited by the radio",
            {{"link", *link_}});
}

// The outer optional tells whether the report has run, the inner one whether it found an answer. A
// call made during the probe blocks on the mutex until it ends.
std::optional<std::optional<std::string>> LinkReportOnce::result() const {
  platform::MutexLock lock(mutex_);
  if (!done_) return std::nullopt;
  return link_;
}

void local_link_report() {
  static LinkReportOnce report;
  report.run([] { return probe_local_link(); });
}

}  // namespace tavren::quic
