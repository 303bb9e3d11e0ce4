// The UDP socket on Winsock, as the endpoint uses it. Wine refuses the offload options, so
// there the same tests see the one-datagram-per-call path.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <asio/io_context.hpp>

#include "env/log.hpp"
#include "platform/files.hpp"
#include "quic/socket_watcher.hpp"
#include "quic/tests/fake_lookup.hpp"
#include "quic/udp_io.hpp"
#include "quic/udp_socket.hpp"
#include "support/socket_address_text.hpp"
#include "support/wait_until.hpp"

namespace tavren::quic {
namespace {

using tavren::testing::address;
using testing::lookup_of;
using Bytes = std::vector<uint8_t>;

// These texts are looked up in the captured log. When the logged wording changes, change them too:
// the checks that a message is absent would otherwise still pass.
const char* const kDscpInfo = "udp: DSCP requested (32 = CS4 = AC_VI on WMM)";
const char* const kWindowsNote =
    "udp: Windows IGNORES a socket DSCP unless the registry value DisableUserTOSSetting under "
    "HKLM\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters is 0 AND the machine has been "
    "rebooted. It is absent by default, and absent means disabled. Until then this marking has "
    "no effect and any A/B against it is void";
const char* const kOffloads =
    "udp: kernel offloads negotiated (gso_segments=1 would mean no send offload at all)";
// A ceiling, not a delay: the waits below end as soon as their condition holds or the io_context
// runs out of work.
constexpr auto kLimit = std::chrono::seconds(20);

// Returns -1 when the option cannot be read, which no on/off option yields, so a failed call
// cannot pass for "off".
int int_option(platform::NativeSocket socket, int level, int name) {
  DWORD value = 0;
  int length = sizeof value;
  if (::getsockopt(socket, level, name, reinterpret_cast<char*>(&value), &length) != 0) return -1;
  return static_cast<int>(value);
}

// Settings come from the given map through the fake lookup. The capture lasts until the return, so
// it takes in the log lines of the creation.
UdpSocket open(const char* bind, std::map<std::string, std::string> settings = {}) {
  log::Capture quiet;
  auto socket =
      create_udp_socket(address(bind), UdpSocketEnvironment{lookup_of(std::move(settings)), [] {}});
  EXPECT_TRUE(socket.ok()) << socket.error().full();
  return std::move(socket).value();
}

// The next datagram, waited for; nothing when none came in time.
std::optional<Received> receive(const UdpSocket& socket, std::span<uint8_t> buffer) {
  // An empty optional from try_receive means that no datagram is waiting yet, which keeps the
  // polling going.
  std::optional<Received> got;
  tavren::testing::wait_until(
      [&] {
        auto received = try_receive(socket, buffer);
        EXPECT_TRUE(received.ok()) << received.error().full();
        if (received.ok()) got = *received;
        // An error ends the wait as well, so a broken socket is reported at once and not after the
        // full limit.
        return !received.ok() || got.has_value();
      },
      kLimit);
  return got;
}

TEST(WinsockUdpSocket, CreatedNonBlockingAndTunedWithTheWindowsNote) {
  log::Capture capture;
  int reports = 0;
  auto created = create_udp_socket(address("127.0.0.1:0"),
                                   UdpSocketEnvironment{lookup_of({}), [&] { ++reports; }});
  ASSERT_TRUE(created.ok()) << created.error().full();
  // The link report is called once for one created socket.
  EXPECT_EQ(reports, 1);
  const auto local = created->local_address();
  ASSERT_TRUE(local.ok());
  EXPECT_TRUE(local->ip.is_loopback());
  EXPECT_NE(local->port, 0);
  Bytes buffer(2048);
  // Nothing has been sent to this port, so a blocking socket would hang here; a non-blocking one
  // returns success with no datagram.
  const auto nothing = try_receive(*created, buffer);
  ASSERT_TRUE(nothing.ok()) << nothing.error().full();
  EXPECT_FALSE(nothing->has_value());

  // Winsock may take or refuse the type of service; either way the note says what Windows
  // does with it, once for the process.
  const auto marked = capture.with_message(kDscpInfo);
  if (!marked.empty()) {
    // The DSCP occupies the upper six bits of the type-of-service byte: 32 shifted left by 2 is
    // 128.
    EXPECT_EQ(marked[0].field("tos"), "128");
    EXPECT_EQ(created->traffic_class(), 128);
  }
  // Exactly one of the two messages must appear: the marking was either requested or reported as
  // not set.
  EXPECT_EQ(marked.size() + capture.with_message("udp: could not set DSCP").size(), 1u);
  const auto notes = capture.with_message(kWindowsNote);
  // Zero is acceptable too, because an earlier socket in the same process may already have used up
  // the single note.
  EXPECT_LE(notes.size(), 1u);
  for (const auto& note : notes)
    EXPECT_EQ(note.level, log::Level::Warn);
  ASSERT_TRUE(created->offloads().has_value());
  const uint32_t gso = created->offloads()->gso_segments;
  // 1 stands for no send offload, as on Wine; 64 is the one other value accepted. The log line
  // below must report the same number.
  EXPECT_TRUE(gso == 1 || gso == 64) << gso;
  const auto offloads = capture.with_message(kOffloads);
  ASSERT_EQ(offloads.size(), 1u);
  EXPECT_EQ(offloads[0].field("gso_segments"), std::to_string(gso));

  // A fresh capture sees only the second socket's messages, so the note from the first creation
  // cannot hide a repeated one.
  log::Capture later;
  ASSERT_TRUE(create_udp_socket(address("127.0.0.1:0"), {.link_report = [] {}}).ok());
  EXPECT_TRUE(later.with_message(kWindowsNote).empty());
}

// With a DSCP of 0 no marking is requested, so there is nothing for the Windows note to warn about
// either.
TEST(WinsockUdpSocket, DscpZeroSaysNothing) {
  log::Capture capture;
  auto created = create_udp_socket(address("127.0.0.1:0"),
                                   UdpSocketEnvironment{lookup_of({{"TAVREN_DSCP", "0"}}), [] {}});
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(created->traffic_class(), 0);
  EXPECT_TRUE(capture.with_message(kDscpInfo).empty());
  EXPECT_TRUE(capture.with_message(kWindowsNote).empty());
}

TEST(WinsockUdpSocket, Ipv6SocketsAreIpv6Only) {
  log::Capture quiet;
  auto created = create_udp_socket(address("[::1]:0"), {.link_report = [] {}});
  // Failure to create the socket is taken as a machine without IPv6 loopback and skips the test.
  if (!created.ok()) GTEST_SKIP() << "no IPv6 loopback: " << created.error().full();
  EXPECT_EQ(int_option(created->native_handle(), IPPROTO_IPV6, IPV6_V6ONLY), 1);
  // The mapped form of an IPv4 address must fail at the send itself; whether something listens on
  // the port does not matter.
  EXPECT_FALSE(created->send_to(address("[::ffff:127.0.0.1]:9"), "x", 1).ok());
}

// A port in use (Wine binds an address the machine lacks, so that cannot be the fault).
TEST(WinsockUdpSocket, BindFailureIsAnErrorWithItsCause) {
  // The holder has to live until the second bind was tried, since closing it would free the port.
  const UdpSocket holder = open("127.0.0.1:0");
  const protocol::SocketAddress taken = *holder.local_address();
  log::Capture quiet;
  const auto created = create_udp_socket(taken, {.link_report = [] {}});
  ASSERT_FALSE(created.ok());
  const auto chain = created.error().chain();
  // The chain runs from the outer context, which names the address, to the system's cause. Only
  // the first text is compared, as the second is the system's wording.
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0], "binding " + protocol::to_string(taken));
}

// Winsock takes one message a call: a batch still fills slot by slot, each with its own
// source, and one too large for its slot is counted and left out.
TEST(WinsockUdpIo, ABatchKeepsEachMessagesSource) {
  UdpSocket receiver = open("127.0.0.1:0");
  UdpSocket first = open("127.0.0.1:0");
  UdpSocket second = open("127.0.0.1:0");
  // Rows alternate between two senders, so a source carried over from the previous slot would show
  // up as a wrong address.
  const struct {
    const UdpSocket* from;
    size_t size;
  } sent[] = {{&first, 10}, {&second, 20}, {&first, 300}, {&second, 30}, {&first, 1}};
  for (size_t i = 0; i < std::size(sent); ++i) {
    // The payload is filled with its row number, which lets the receiving side find the row from
    // the first byte. Every size is at least 1, so that byte exists.
    const Bytes payload(sent[i].size, static_cast<uint8_t>(i));
    ASSERT_TRUE(try_send(*sent[i].from, Transmit{*receiver.local_address(), payload}).ok());
  }
  // Eight slots hold all five messages, but each slot has 256 bytes, so the 300-byte message of
  // row 2 does not fit.
  ReceiveBatch batch(8, 256);
  size_t messages = 0;
  std::vector<size_t> kept;
  tavren::testing::wait_until(
      [&] {
        const auto received = try_receive_batch(receiver, batch);
        EXPECT_TRUE(received.ok()) << received.error().full();
        if (!received.ok()) return true;
        // The wait aims at five messages, so this count has to include the oversized one, while
        // batch.count() spans only the filled slots, four in total.
        messages += *received;
        for (size_t i = 0; i < batch.count(); ++i) {
          const auto contents = batch.contents(i);
          const size_t index = contents[0];
          kept.push_back(index);
          EXPECT_EQ(contents.size(), sent[index].size);
          EXPECT_EQ(batch.received(i).from, *sent[index].from->local_address());
        }
        return messages >= std::size(sent);
      },
      kLimit);
  // Arrival order is kept and only row 2 is missing, without leaving a gap among the slots.
  EXPECT_EQ(kept, (std::vector<size_t>{0, 1, 3, 4}));
  EXPECT_EQ(batch.truncated(), 1u);
  // A drained socket gives a count of zero, not an error.
  const auto none = try_receive_batch(receiver, batch);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, 0u);
}

// With the stack's segmentation one call carries them all; without it a segmented send is
// refused (the endpoint then sends each segment alone), never cut up silently.
TEST(WinsockUdpIo, SegmentedSendsNeedTheStacksSegmentation) {
  UdpSocket receiver = open("127.0.0.1:0");
  UdpSocket sender = open("127.0.0.1:0");
  Bytes payload(250);
  for (size_t i = 0; i < payload.size(); ++i)
    payload[i] = static_cast<uint8_t>(i);
  // 250 bytes in segments of 100 make three datagrams of 100, 100 and 50 bytes.
  const Status sent = try_send(sender, Transmit{*receiver.local_address(), payload, 0, 100});
  if (sender.offloads()->gso_segments < 2) {
    ASSERT_FALSE(sent.ok());
    // The refusal must not look like a full send buffer, or a sender would wait for room and try
    // the same call again.
    EXPECT_FALSE(is_would_block(sent.error()));
    return;
  }
  ASSERT_TRUE(sent.ok()) << sent.error().full();
  Bytes got;
  Bytes buffer(65536);
  // Counts bytes and not datagrams, so it holds whether the segments arrive singly or joined: 100,
  // 200, then 250 ends the loop. Loopback order lets the pieces be appended as they come.
  while (got.size() < payload.size()) {
    const auto received = receive(receiver, buffer);
    ASSERT_TRUE(received.has_value());
    got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<long>(received->length));
  }
  EXPECT_EQ(got, payload);
}

// Callers wrap system errors in context, so the checks must find the code beneath the added text.
// On UDP, Winsock reports an ICMP "port unreachable" as WSAECONNRESET, hence its place beside
// WSAECONNREFUSED.
TEST(WinsockUdpIo, WinsockCodesAreRecognisedThroughContext) {
  EXPECT_TRUE(is_would_block(platform::os_error(WSAEWOULDBLOCK).context("sending a probe")));
  EXPECT_FALSE(is_would_block(platform::os_error(WSAEACCES)));
  EXPECT_TRUE(is_refused_by_peer_host(platform::os_error(WSAECONNRESET).context("receiving")));
  EXPECT_TRUE(is_refused_by_peer_host(platform::os_error(WSAECONNREFUSED)));
  EXPECT_FALSE(is_refused_by_peer_host(platform::os_error(WSAEWOULDBLOCK)));
}

// A socket tied to its one peer hears that nothing listens there; untied, it keeps its port
// and hears from anyone again.
TEST(WinsockUdpIo, ATiedSocketHearsTheRefusalAndUntiesKeepingItsPort) {
  UdpSocket socket = open("127.0.0.1:0");
  protocol::SocketAddress closed;
  {
    // Binding and closing a socket yields a port that was free a moment ago, so nothing should be
    // listening there.
    UdpSocket gone = open("127.0.0.1:0");
    closed = *gone.local_address();
  }
  ASSERT_TRUE(socket.connect_to(closed).ok());
  Bytes buffer(2048);
  bool refused = false;
  // The refusal comes to a later send or receive, as QUIC's next packet would meet it.
  tavren::testing::wait_until(
      [&] {
        const Status sent = try_send(socket, Transmit{closed, Bytes{1}});
        const auto received = try_receive(socket, buffer);
        // Either call may meet the refusal. The send's error is taken first, and an empty receive
        // counts as success, which leads to another round.
        const Status failed = !sent.ok()      ? sent
                              : received.ok() ? success()
                                              : Status(received.error());
        refused = !failed.ok() && is_refused_by_peer_host(failed.error());
        // Any other failure also stops the polling; the check after the wait then fails, since
        // refused is still false.
        return refused || !failed.ok();
      },
      kLimit, std::chrono::milliseconds(10));
  EXPECT_TRUE(refused);

  const uint16_t port = socket.local_address()->port;
  ASSERT_TRUE(socket.disconnect().ok());
  EXPECT_EQ(socket.local_address()->port, port);
  UdpSocket other = open("127.0.0.1:0");
  // The datagram comes from a third socket, not the former peer. A socket still tied would drop
  // it.
  ASSERT_TRUE(try_send(other, Transmit{*socket.local_address(), Bytes{7}}).ok());
  const auto received = receive(socket, buffer);
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->from, *other.local_address());
}

// The endpoint waits through the socket's network events; the socket stays the UDP socket's,
// working and open after the watcher and after the runtime that waited on it.
TEST(WinsockSocketWatcher, WakesForADatagramAndForRoomAndLeavesTheSocketAlone) {
  // Both sockets are declared outside the block so that they outlive the watcher and the
  // io_context, and can be tried again afterwards.
  UdpSocket receiver = open("127.0.0.1:0");
  UdpSocket sender = open("127.0.0.1:0");
  {
    asio::io_context io;
    SocketWatcher watcher(io.get_executor(), receiver);
    bool readable = false;
    watcher.wait_readable([&](std::error_code ec) { readable = !ec; });
    // Nothing has been sent yet, so the wait must still be pending after 50 ms.
    io.run_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(readable);
    ASSERT_TRUE(try_send(sender, Transmit{*receiver.local_address(), Bytes{1, 2}}).ok());
    // A run that ends for lack of work leaves the io_context stopped, and the next run_for would
    // return at once. Calling restart() before each further run clears that.
    io.restart();
    io.run_for(kLimit);
    EXPECT_TRUE(readable);
    bool writable = false;
    // An idle UDP socket has room to send, so this wait should complete without any traffic.
    watcher.wait_writable([&](std::error_code ec) { writable = !ec; });
    io.restart();
    io.run_for(kLimit);
    EXPECT_TRUE(writable);
  }
  Bytes buffer(2048);
  // The watcher only signals and does not read: the two bytes sent earlier are still queued here.
  const auto first = receive(receiver, buffer);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->length, 2u);
  // Sending back the other way shows that the watched socket can still transmit as well as
  // receive.
  ASSERT_TRUE(try_send(receiver, Transmit{*sender.local_address(), Bytes{3}}).ok());
  EXPECT_TRUE(receive(sender, buffer).has_value());
}

TEST(WinsockSocketWatcher, CancelEndsAWait) {
  asio::io_context io;
  UdpSocket socket = open("127.0.0.1:0");
  SocketWatcher watcher(io.get_executor(), socket);
  std::error_code ended;
  watcher.wait_readable([&](std::error_code ec) { ended = ec; });
  watcher.cancel();
  io.run_for(kLimit);
  // A cancelled wait still has to call its handler. Since ended starts out as "no error", a
  // handler that never ran would fail this check.
  EXPECT_EQ(ended, asio::error::operation_aborted);
}

}  // namespace
}  // namespace tavren::quic
