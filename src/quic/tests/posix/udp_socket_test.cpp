/*
 * Checks how UDP sockets are created and what creation logs. Most tests build a socket through
 * create(), which supplies settings from a map and returns the socket together with the captured
 * events and the number of link reports; they then compare the kernel's own option values with
 * those events. The later tests call the reporting functions directly with made-up values, to
 * reach outcomes that a given machine may not produce. Some reports happen once per process, so
 * those tests must hold whatever ran before them.
 */
#include "quic/udp_socket.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <string>

#include "env/log.hpp"
#include "quic/tests/fake_lookup.hpp"
#include "support/socket_address_text.hpp"

namespace tavren::quic {
namespace {

using testing::lookup_of;

// These texts are compared whole with the logged message, so a change of wording or spacing in the
// log must be repeated here.
const char* const kDscpInfo = "udp: DSCP requested (32 = CS4 = AC_VI on WMM)";
const char* const kPlatformNote =
    "udp: Linux marks this socket's packets with the DSCP as set (IP_TOS, IPV6_TCLASS on IPv6), "
    "with no system setting to turn on; a network on the path may still rewrite it";
// The logged message really contains a run of 14 spaces at this point, spelled out as a count so
// that it is not lost in editing.
const std::string kClamped =
    "the OS clamped the UDP receive buffer; kernel drops under load are likely" +
    std::string(14, ' ') + "and will look like network loss";
const char* const kBuffersSet = "udp: socket buffers set";
const char* const kOffloads =
    "udp: kernel offloads negotiated (gso_segments=1 would mean no send offload at all)";
const std::string kNoGso =
    "udp: GSO is unavailable on this socket, so every datagram costs its own" +
    std::string(26, ' ') + "syscall. That caps the packet rate well below what the link can carry";

using tavren::testing::address;

// Starting from -1 keeps a failed read from passing as a real option value such as 0.
int int_option(int fd, int level, int name) {
  int value = -1;
  socklen_t length = sizeof value;
  EXPECT_EQ(::getsockopt(fd, level, name, &value, &length), 0);
  return value;
}

// The events are those logged while the socket was being created; what the socket does later is
// not in them.
struct Created {
  Result<UdpSocket> socket;
  std::vector<log::Event> events;
  int link_reports = 0;
};

Created create(const char* bind, std::map<std::string, std::string> settings = {}) {
  log::Capture capture;
  int reports = 0;
  // The callback counts link reports instead of making them, which replaces the once-per-process
  // default with something a test can check for its own socket.
  auto socket = create_udp_socket(
      address(bind), UdpSocketEnvironment{lookup_of(std::move(settings)), [&] { ++reports; }});
  return Created{std::move(socket), capture.events(), reports};
}

std::vector<log::Event> with_message(const std::vector<log::Event>& events,
                                     std::string_view message) {
  std::vector<log::Event> found;
  for (const auto& event : events)
    if (event.message == message) found.push_back(event);
  return found;
}

TEST(UdpSocket, DefaultsOnLoopback) {
  const auto created = create("127.0.0.1:0");
  ASSERT_TRUE(created.socket.ok()) << created.socket.error().full();
  const UdpSocket& socket = *created.socket;
  const int fd = socket.native_handle();
  EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
  // The DSCP sits above the two ECN bits, so the default 32 becomes 32 * 4 = 128, and adding ECN 2
  // gives 130.
  EXPECT_EQ(int_option(fd, IPPROTO_IP, IP_TOS), 128);
  EXPECT_EQ(socket.traffic_class(), 128);
  EXPECT_EQ(socket.traffic_class_with_ecn(0x2), 130);
  const auto local = socket.local_address();
  ASSERT_TRUE(local.ok());
  EXPECT_TRUE(local->ip.is_loopback());
  EXPECT_NE(local->port, 0);
  EXPECT_EQ(created.link_reports, 1);

  const auto dscp = with_message(created.events, kDscpInfo);
  ASSERT_EQ(dscp.size(), 1u);
  EXPECT_EQ(dscp[0].field("dscp"), "32");
  EXPECT_EQ(dscp[0].field("tos"), "128");
  EXPECT_EQ(dscp[0].field("read_back"), "128");
  // The platform's note comes with the first marking in the process, never with a later one.
  EXPECT_LE(with_message(created.events, kPlatformNote).size(), 1u);
  EXPECT_TRUE(with_message(create("127.0.0.1:0").events, kPlatformNote).empty());

  // Whether the kernel grants the buffers depends on the machine; what was asked does not.
  auto buffers = with_message(created.events, kBuffersSet);
  // Creation logs one of two messages, depending on how much buffer the kernel granted. Both carry
  // want_recv, so the check works on either.
  if (buffers.empty()) buffers = with_message(created.events, kClamped);
  ASSERT_EQ(buffers.size(), 1u);
  EXPECT_EQ(buffers[0].field("want_recv"), "2097152");
  // Checked only where the event has the field, since the clamp warning is about the receive side.
  if (buffers[0].field("want_send")) {
    EXPECT_EQ(buffers[0].field("want_send"), "1048576");
  }

  const auto offloads = with_message(created.events, kOffloads);
  ASSERT_EQ(offloads.size(), 1u);
  ASSERT_TRUE(socket.offloads().has_value());
  EXPECT_EQ(offloads[0].field("gso_segments"), std::to_string(socket.offloads()->gso_segments));
  // One segment per send is no batching at all, so the flag turns true from two segments on.
  EXPECT_EQ(offloads[0].field("quic_batches_sends"),
            socket.offloads()->gso_segments >= 2 ? "true" : "false");
  EXPECT_FALSE(socket.offloads()->may_fragment);
  for (const auto& event : created.events)
    EXPECT_EQ(event.target, "vesk_quic");
}

// The two sockets differ only in receive_coalescing. Turning it off must bring the receive side
// down to one segment and leave the send side as the kernel offers it.
TEST(UdpSocket, ReceiveCoalescingTurnsOffAlone) {
  const auto on = create_udp_socket(address("127.0.0.1:0"), {.link_report = [] {}});
  const auto off = create_udp_socket(address("127.0.0.1:0"),
                                     {.link_report = [] {}, .receive_coalescing = false});
  ASSERT_TRUE(on.ok() && off.ok() && on->offloads() && off->offloads());
  EXPECT_EQ(off->offloads()->gro_segments, 1u);
  EXPECT_EQ(off->offloads()->gso_segments, on->offloads()->gso_segments);
}

TEST(UdpSocket, DscpSetting) {
  struct Case {
    std::optional<const char*> value;
    uint32_t dscp;
  };
  // A DSCP has six bits, so 63 is the largest accepted value and 64 falls back to the default 32,
  // as do negative numbers and text. Surrounding spaces and a leading plus are allowed.
  const Case cases[] = {{std::nullopt, 32}, {"0", 0},   {"46", 46}, {" +46 ", 46}, {"63", 63},
                        {"64", 32},         {"-1", 32}, {"ef", 32}, {"", 32},      {"+", 32}};
  for (const auto& c : cases) {
    std::map<std::string, std::string> values;
    // A case without a value leaves the variable out of the map altogether.
    if (c.value) values["TAVREN_DSCP"] = *c.value;
    EXPECT_EQ(dscp_setting(lookup_of(values)), c.dscp) << c.value.value_or("(unset)");
  }
}

// Zero means no marking, so neither the DSCP event nor the platform note may appear.
TEST(UdpSocket, DscpZeroLeavesTheSocketUnmarked) {
  const auto created = create("127.0.0.1:0", {{"TAVREN_DSCP", "0"}});
  ASSERT_TRUE(created.socket.ok());
  EXPECT_EQ(int_option(created.socket->native_handle(), IPPROTO_IP, IP_TOS), 0);
  EXPECT_TRUE(with_message(created.events, kDscpInfo).empty());
  EXPECT_TRUE(with_message(created.events, kPlatformNote).empty());
}

TEST(UdpSocket, MarkedDatagramsCarryTheDscp) {
  // The receiver is unmarked, so the 184 found below can only have come from the sender's 46 * 4.
  auto receiver = create("127.0.0.1:0", {{"TAVREN_DSCP", "0"}});
  auto sender = create("127.0.0.1:0", {{"TAVREN_DSCP", "46"}});
  ASSERT_TRUE(receiver.socket.ok() && sender.socket.ok());
  EXPECT_EQ(sender.socket->traffic_class(), 184);
  ASSERT_TRUE(sender.socket->send_to(*receiver.socket->local_address(), "hi", 2).ok());

  const int fd = receiver.socket->native_handle();
  pollfd ready{fd, POLLIN, 0};
  // The socket is non-blocking, so recvmsg before the datagram arrives would fail instead of
  // waiting.
  ASSERT_EQ(::poll(&ready, 1, 2000), 1);
  char data[16];
  // The kernel writes cmsghdr structures into this buffer and the CMSG macros read them in place,
  // hence the alignment.
  alignas(cmsghdr) char control[256];
  iovec iov{data, sizeof data};
  msghdr message{};
  message.msg_iov = &iov;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ASSERT_EQ(::recvmsg(fd, &message, 0), 2);
  int tos = -1;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    // Linux attaches this control message only to sockets that asked for it. The test sets no
    // option itself, so finding one also shows that creation did. Without it tos stays -1.
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TOS) tos = *CMSG_DATA(c);
  }
  EXPECT_EQ(tos, 184);
}

TEST(UdpSocket, Ipv6SocketsAreIpv6Only) {
  auto created = create("[::1]:0");
  if (!created.socket.ok()) GTEST_SKIP() << "no IPv6 loopback: " << created.socket.error().full();
  const UdpSocket& socket = *created.socket;
  EXPECT_EQ(socket.family(), protocol::IpAddress::Family::V6);
  EXPECT_EQ(int_option(socket.native_handle(), IPPROTO_IPV6, IPV6_V6ONLY), 1);
  EXPECT_EQ(int_option(socket.native_handle(), IPPROTO_IPV6, IPV6_TCLASS), 128);
  // An IPv4 address mapped into IPv6 must be refused, because the socket carries IPv6 alone.
  EXPECT_FALSE(socket.send_to(address("[::ffff:127.0.0.1]:9"), "x", 1).ok());
}

TEST(UdpSocket, BindFailureIsAnErrorWithItsCause) {
  const auto created = create("192.0.2.1:0");  // not an address of this machine
  ASSERT_FALSE(created.socket.ok());
  const auto chain = created.socket.error().chain();
  // The chain runs from the outer context to the cause. The cause's text comes from the system, so
  // only its presence is checked.
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0], "binding 192.0.2.1:0");
  // A socket that never got bound must not trigger the link report.
  EXPECT_EQ(created.link_reports, 0);
}

// Zero counts as no setting: the receive buffer asked for is still 2097152 bytes, not an empty
// one.
TEST(UdpSocket, ZeroBufferSizeMeansTheDefault) {
  const auto created = create(
      "127.0.0.1:0", {{"TAVREN_UDP_RECV_BUFFER", "0"}, {"TAVREN_UDP_SEND_BUFFER", "+65536"}});
  ASSERT_TRUE(created.socket.ok());
  auto buffers = with_message(created.events, kBuffersSet);
  if (buffers.empty()) buffers = with_message(created.events, kClamped);
  ASSERT_EQ(buffers.size(), 1u);
  EXPECT_EQ(buffers[0].field("want_recv"), "2097152");
}

TEST(UdpSocket, ReleasedDescriptorIsNotClosed) {
  int fd = -1;
  {
    auto created = create("127.0.0.1:0");
    ASSERT_TRUE(created.socket.ok());
    fd = created.socket->release();
  }
  // F_GETFD fails on a closed descriptor, so success shows that destroying the socket left it
  // open. After release() the caller owns it and has to close it.
  EXPECT_NE(::fcntl(fd, F_GETFD), -1);
  ::close(fd);
}

// Whether an earlier test of this process made the first socket is not ours to know, so
// this asks only that none after it reports again (the report's once is tested on its own).
TEST(UdpSocket, OnlyTheFirstSocketOfTheProcessReportsTheLink) {
  // Link events are told apart by their target, not by their text.
  const auto link_events = [](const log::Capture& capture) {
    size_t count = 0;
    for (const auto& event : capture.events())
      count += event.target == "vesk_quic::link";
    return count;
  };
  {
    log::Capture first;
    // No environment is passed here, unlike in create(), so the process-wide default decides
    // whether to report.
    ASSERT_TRUE(create_udp_socket(address("127.0.0.1:0")).ok());
    EXPECT_LE(link_events(first), 1u);
  }
  log::Capture later;
  ASSERT_TRUE(create_udp_socket(address("127.0.0.1:0")).ok());
  ASSERT_TRUE(create_udp_socket(address("127.0.0.1:0")).ok());
  EXPECT_EQ(link_events(later), 0u);
}

TEST(UdpSocketReports, ClampWarningBelowHalfOfTheReceiveBuffer) {
  struct Case {
    uint64_t got_recv;
    bool clamped;
  };
  // The request is 2097152 bytes, so the limit is 1048576: a grant of 1000000 warns, exactly half
  // does not.
  for (const Case c :
       {Case{1'000'000, true}, Case{1'048'576, false}, Case{0, true}, Case{4'194'304, false}}) {
    log::Capture capture;
    report_buffer_sizes(BufferSizes{2'097'152, c.got_recv, 1'048'576, 2'097'152});
    const auto events = capture.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, c.clamped ? kClamped : kBuffersSet) << c.got_recv;
    EXPECT_EQ(events[0].level, c.clamped ? log::Level::Warn : log::Level::Info);
    EXPECT_EQ(events[0].field("got_recv"), std::to_string(c.got_recv));
    // The warning leaves out got_send; its absence is part of what is checked.
    EXPECT_EQ(events[0].field("got_send").has_value(), !c.clamped);
  }
}

TEST(UdpSocketReports, OffloadReport) {
  struct Case {
    uint32_t gso_segments;
    bool gso_enabled;
    const char* batches;
    bool warning;
  };
  // The warning needs offload that was wanted but not granted: enabled with one segment. With
  // offload switched off there is no warning, and 64 available segments still do not count as
  // batching.
  const Case cases[] = {{1, false, "false", false},
                        {1, true, "false", true},
                        {64, true, "true", false},
                        {64, false, "false", false}};
  for (const auto& c : cases) {
    log::Capture capture;
    report_offloads(OffloadState{c.gso_segments, 64, false}, c.gso_enabled);
    const auto info = capture.with_message(kOffloads);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].field("quic_batches_sends"), c.batches);
    EXPECT_EQ(info[0].field("gro_segments"), "64");
    EXPECT_EQ(capture.with_message(kNoGso).size(), c.warning ? 1u : 0u);
  }
  log::Capture capture;
  // A failed probe gives a single debug event with the error, and no missing-offload warning even
  // though offload is enabled.
  report_offloads(Error("no such option"), true);
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "udp: could not probe kernel offloads");
  EXPECT_EQ(events[0].level, log::Level::Debug);
  EXPECT_EQ(events[0].field("error"), "no such option");
}

TEST(UdpSocketReports, DscpEventsAndThePlatformNote) {
  log::Capture capture;
  // The last argument is the outcome of setting the option, the middle one the value read back.
  // When setting fails, only the failure is logged.
  report_dscp(32, Error("unset"), Error("Operation not permitted"));
  // Called directly, the note must be logged even if an earlier test's socket already brought it
  // out, so the once-per-process limit has to lie with the caller.
  dscp_platform_note();
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].message, "udp: could not set DSCP");
  EXPECT_EQ(events[0].field("dscp"), "32");
  // True of this platform, so nothing to warn about.
  EXPECT_EQ(events[1].message, kPlatformNote);
  EXPECT_EQ(events[1].level, log::Level::Info);
  EXPECT_EQ(events[1].target, "vesk_quic");

  log::Capture without_read_back;
  // The option was set but could not be read back: the event still appears with 46 * 4 = 184 and
  // simply lacks read_back.
  report_dscp(46, Error("unreadable"), success());
  const auto info = without_read_back.with_message(kDscpInfo);
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].field("tos"), "184");
  EXPECT_FALSE(info[0].field("read_back"));
}

}  // namespace
}  // namespace tavren::quic
