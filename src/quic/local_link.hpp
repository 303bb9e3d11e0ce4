#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mutex.hpp"
#include "platform/wireless.hpp"

namespace tavren::quic {

inline constexpr std::string_view kNoWireless =
    "no wireless interface (wired, or wlansvc not running)";

// The value of the first line that begins with `key` (after its indentation), taken
// after that line's first colon and trimmed; nothing when no line begins with the key
// or the first one that does has no colon.
std::optional<std::string> netsh_field(std::string_view text, std::string_view key);

// The link summary from the network shell's report on wireless interfaces.
std::string summarize_netsh_interfaces(std::string_view output);

// The link summary from the kernel's wireless status; its first interface counts.
std::string summarize_wireless(const std::vector<platform::WirelessInterface>& interfaces);

using WirelessSource = std::function<std::optional<std::vector<platform::WirelessInterface>>()>;

// The summary of this machine's link, or nothing when it cannot be determined.
std::optional<std::string> probe_local_link(const WirelessSource& source = [] {
  return platform::wireless_interfaces();
});

// Runs a link probe once and logs its answer; callers that arrive while it runs wait.
class LinkReportOnce {
 public:
  using Probe = std::function<std::optional<std::string>()>;
  void run(const Probe& probe);
  // The probe's answer once the report has run: nothing, or the summary text.
  std::optional<std::optional<std::string>> result() const;

 private:
  mutable platform::Mutex mutex_;
  bool done_ TAVREN_GUARDED_BY(mutex_) = false;
  std::optional<std::string> link_ TAVREN_GUARDED_BY(mutex_);
};

// The process-wide report, run by the first UDP socket of the process.
void local_link_report();

}  // namespace tavren::quic
