/*
 * Tests how the local link is found out and reported. netsh_field() takes one value out of netsh's
 * text, summarize_netsh_interfaces() gives a one-line summary of such text, and probe_local_link()
 * gives the same form from the kernel's wireless status. LinkReportOnce logs the outcome of the
 * first probe it runs; those tests create a log::Capture beforehand and read the events back from
 * it.
 */
#include "quic/local_link.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "env/log.hpp"

namespace tavren::quic {
namespace {

const char* const kLinkInfo =
    "net: the local link. **A negotiated PHY rate is a CEILING, not throughput** -- but a "
    "session delivering a thousandth of it is not being limited by the radio";
// Compared whole with the logged message, so a change of wording has to be made in both places.
const char* const kLinkUnknown =
    "net: could not determine the local link type (no platform tool); this is 'unknown', not "
    "'wired'";

// The CRLF line ends, the padding before the colons and the BSSID with colons of its own each test
// a parsing rule below.
const char* const kNetshOutput =
    "\r\nThere is 1 interface on the system:\r\n\r\n"
    "    Name                   : Wi-Fi\r\n"
    "    State                  : connected\r\n"
    "    SSID                   : office\r\n"
    "    BSSID                  : aa:bb:cc:dd:ee:ff\r\n"
    "    Radio type             : 802.11ax\r\n"
    "    Band                   : 5 GHz\r\n"
    "    Receive rate (Mbps)    : 1201\r\n"
    "    Transmit rate (Mbps)   : 1201\r\n"
    "    Signal                 : 92%\r\n";

TEST(NetshField, TakesTheFirstLineThatBeginsWithTheKey) {
  // SSID is also the tail of BSSID; matching only at the start of a line, after its indentation,
  // keeps the two apart.
  EXPECT_EQ(netsh_field(kNetshOutput, "SSID"), "office");
  EXPECT_EQ(netsh_field(kNetshOutput, "BSSID"), "aa:bb:cc:dd:ee:ff");  // after the first colon
  EXPECT_EQ(netsh_field(kNetshOutput, "Signal"), "92%");               // no trailing CR
  EXPECT_EQ(netsh_field("SSID: a\nSSID: b", "SSID"), "a");
  EXPECT_EQ(netsh_field("Band : 5 GHz", "Band"), "5 GHz");  // last line without a line feed
  // A key with nothing after its colon gives an empty string, while a key that is not found gives
  // nullopt. Case matters, so "ssid" does not count as SSID.
  EXPECT_EQ(netsh_field("  SSID : \n", "SSID"), "");
  EXPECT_EQ(netsh_field("ssid : x\n", "SSID"), std::nullopt);
  // The first matching line decides, even without a colon.
  EXPECT_EQ(netsh_field("  SSID office\nSSID : later\n", "SSID"), std::nullopt);
  EXPECT_EQ(netsh_field("", "SSID"), std::nullopt);
}

TEST(NetshSummary, SumsUpTheFirstInterface) {
  EXPECT_EQ(summarize_netsh_interfaces(kNetshOutput),
            "wifi ssid=office radio=802.11ax band=5 GHz rx=1201Mbps tx=1201Mbps signal=92%");
  EXPECT_EQ(summarize_netsh_interfaces("    SSID : cafe:guest\n    Signal : 40%\n"),
            "wifi ssid=cafe:guest radio=? band=? rx=?Mbps tx=?Mbps signal=40%");
  // The Band line has no colon, so the band counts as missing and prints as a question mark, like
  // the fields that are absent.
  EXPECT_EQ(summarize_netsh_interfaces("    SSID : x\n    Band 5 GHz\n"),
            "wifi ssid=x radio=? band=? rx=?Mbps tx=?Mbps signal=?");
  EXPECT_EQ(summarize_netsh_interfaces("The Wireless AutoConfig Service (wlansvc) is not running."),
            kNoWireless);
  // The summary needs an SSID with a value. Without the colon, or with nothing after it, the
  // result is kNoWireless, the same as for netsh's error text.
  EXPECT_EQ(summarize_netsh_interfaces("    SSID office\n"), kNoWireless);
  EXPECT_EQ(summarize_netsh_interfaces("    SSID : \n"), kNoWireless);
}

TEST(LocalLink, ProbesTheKernelWirelessStatus) {
  // nullopt means the status could not be read, and it stays unknown. An empty list means it was
  // read and shows no wireless interface, which is a finding in itself.
  const auto none = [] { return std::optional<std::vector<platform::WirelessInterface>>(); };
  EXPECT_EQ(probe_local_link(none), std::nullopt);
  const auto wired = [] { return std::optional(std::vector<platform::WirelessInterface>{}); };
  EXPECT_EQ(probe_local_link(wired), std::string(kNoWireless));
  const auto radio = [] {
    return std::optional(std::vector<platform::WirelessInterface>{{"wlan0", "70", "-40"}});
  };
  // Only the signal is filled in from this source: "-40" gets the unit dBm, and the 70 beside it
  // does not appear.
  EXPECT_EQ(probe_local_link(radio), "wifi ssid=? radio=? band=? rx=?Mbps tx=?Mbps signal=-40dBm");
}

TEST(LinkReport, ReportsOnceWithTheLinkAsAField) {
  log::Capture capture;
  LinkReportOnce report;
  int probes = 0;
  const auto probe = [&]() -> std::optional<std::string> {
    ++probes;
    return std::string(kNoWireless);
  };
  EXPECT_FALSE(report.result().has_value());
  report.run(probe);
  report.run(probe);
  EXPECT_EQ(probes, 1);
  const auto events = capture.with_message(kLinkInfo);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "vesk_quic::link");
  EXPECT_EQ(events[0].level, log::Level::Info);
  EXPECT_EQ(events[0].field("link"), kNoWireless);
  // The outer optional says whether a report has run, the inner one what its probe found, so an
  // unknown link differs from no report yet.
  EXPECT_EQ(report.result(), std::optional<std::optional<std::string>>(std::string(kNoWireless)));
}

TEST(LinkReport, UnknownLinkIsADebugEventOnce) {
  log::Capture capture;
  LinkReportOnce report;
  report.run([] { return std::optional<std::string>(); });
  // An unknown link settles the report as well: this later answer adds no event.
  report.run([] { return std::optional<std::string>("late"); });
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, kLinkUnknown);
  EXPECT_EQ(events[0].level, log::Level::Debug);
}

TEST(LinkReport, ASecondCallerWaitsForTheReport) {
  log::Capture capture;
  LinkReportOnce report;
  std::atomic<bool> started = false;
  std::atomic<int> probes = 0;
  std::thread first([&] {
    report.run([&]() -> std::optional<std::string> {
      started = true;
      ++probes;
      // Long enough for the second caller to come in: nothing shows it waiting in run.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return std::string("wifi");
    });
  });
  // Without this wait the second run() could get in first, and its own probe would then be the one
  // that counts.
  while (!started)
    std::this_thread::yield();
  report.run([&]() -> std::optional<std::string> {
    ++probes;
    return std::nullopt;
  });
  // Returning means the first report has been written.
  EXPECT_EQ(capture.with_message(kLinkInfo).size(), 1u);
  first.join();
  EXPECT_EQ(probes, 1);
}

}  // namespace
}  // namespace tavren::quic
