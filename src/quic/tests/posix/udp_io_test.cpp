/*
 * Sends real datagrams between loopback sockets and checks what the single, segmented and batched
 * receive paths hand back. The tests open sockets through one helper, send with try_send, wait in
 * poll and then read, because the reads return at once when nothing has arrived. Two outcomes are
 * kept apart throughout: a call that has nothing to deliver succeeds with an empty result, while a
 * real failure is an error.
 */
#include "quic/udp_io.hpp"

#include <poll.h>

#include <cerrno>

#include <gtest/gtest.h>

#include <vector>

#include "env/log.hpp"
#include "platform/files.hpp"
#include "quic/socket_address.hpp"
#include "quic/tests/fake_lookup.hpp"
#include "support/result_matchers.hpp"

namespace tavren::quic {
namespace {

using testing::lookup_of;

// The capture keeps creation's log lines out of the test output, and the empty callback replaces
// the link report. Port 0 in the callers' addresses lets the kernel choose, so tests must ask
// local_address() where to send.
UdpSocket open(const char* bind, std::map<std::string, std::string> settings = {}) {
  log::Capture quiet;
  auto socket = create_udp_socket(*protocol::parse_socket_address(bind),
                                  UdpSocketEnvironment{lookup_of(std::move(settings)), [] {}});
  EXPECT_THAT(socket, ::tavren::testing::IsOk());
  return std::move(socket).value();
}

// Waits at most two seconds. False means a timeout or a failed poll, so a lost datagram fails the
// test instead of hanging it.
bool wait_readable(const UdpSocket& socket) {
  pollfd ready{socket.native_handle(), POLLIN, 0};
  return ::poll(&ready, 1, 2000) == 1;
}

TEST(UdpIo, NothingToReceiveIsNotAnError) {
  UdpSocket socket = open("127.0.0.1:0");
  std::vector<uint8_t> buffer(2048);
  // Two layers are checked: the result is ok, and the optional inside it is empty.
  const auto received = try_receive(socket, buffer);
  ASSERT_TRUE(received.ok());
  EXPECT_FALSE(received->has_value());
}

TEST(UdpIo, EcnTravelsBesideTheDscp) {
  UdpSocket receiver = open("127.0.0.1:0");
  // DSCP 46 fills the upper six bits of the traffic class, giving 184; with ECN 2 the byte sent is
  // 186. The receiver must report just the lower two bits, 2.
  UdpSocket sender = open("127.0.0.1:0", {{"TAVREN_DSCP", "46"}});
  const std::vector<uint8_t> payload{1, 2, 3};
  ASSERT_TRUE(try_send(sender, Transmit{*receiver.local_address(), payload, 0x2}).ok());
  ASSERT_TRUE(wait_readable(receiver));
  std::vector<uint8_t> buffer(2048);
  const auto received = try_receive(receiver, buffer);
  ASSERT_TRUE(received.ok() && received->has_value());
  EXPECT_EQ((*received)->length, 3u);
  EXPECT_EQ((*received)->ecn, 0x2);
  EXPECT_EQ((*received)->from, *sender.local_address());
}

TEST(UdpIo, SegmentedSendDeliversEveryDatagram) {
  UdpSocket receiver = open("127.0.0.1:0");
  UdpSocket sender = open("127.0.0.1:0");
  if (!sender.offloads() || sender.offloads()->gso_segments < 2) GTEST_SKIP() << "no GSO here";
  std::vector<uint8_t> payload(250);
  for (size_t i = 0; i < payload.size(); ++i)
    payload[i] = static_cast<uint8_t>(i);
  // 250 bytes in segments of 100 leave as datagrams of 100, 100 and 50 bytes.
  ASSERT_TRUE(try_send(sender, Transmit{*receiver.local_address(), payload, 0, 100}).ok());

  // Receive offload may hand them back joined; either way every byte arrives in order.
  std::vector<uint8_t> got;
  std::vector<uint8_t> buffer(65536);
  // The loop also ends when poll times out; the final comparison then fails on the missing bytes.
  while (got.size() < payload.size() && wait_readable(receiver)) {
    const auto received = try_receive(receiver, buffer);
    ASSERT_TRUE(received.ok() && received->has_value());
    const size_t length = (*received)->length;
    // A nonzero segment size marks joined datagrams and must equal the sender's 100. Otherwise the
    // read holds one datagram, which cannot be longer than a segment.
    if ((*received)->segment_size != 0) {
      EXPECT_EQ((*received)->segment_size, 100u);
    } else {
      EXPECT_LE(length, 100u);
    }
    got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<long>(length));
  }
  EXPECT_EQ(got, payload);
}

// One call takes what two senders sent, each message with its own source and ECN bits; one
// too large for its slot is left out and counted, and those after it keep their places.
TEST(UdpIo, ABatchKeepsEachMessagesSourceAndMarks) {
  UdpSocket receiver = open("127.0.0.1:0");
  UdpSocket first = open("127.0.0.1:0");
  UdpSocket second = open("127.0.0.1:0");
  struct Sent {
    const UdpSocket* from;
    size_t size;
    uint8_t ecn;
  };
  // Payload bytes hold the message's index, so contents[0] leads back to its row here. The
  // smallest size is 1 because an empty message could not carry that index.
  const Sent sent[] = {{&first, 10, 0x1},
                       {&second, 20, 0x2},
                       {&first, 300, 0x2},
                       {&second, 30, 0x3},
                       {&first, 1, 0x0}};
  for (size_t i = 0; i < std::size(sent); ++i) {
    const std::vector<uint8_t> payload(sent[i].size, static_cast<uint8_t>(i));
    ASSERT_TRUE(
        try_send(*sent[i].from, Transmit{*receiver.local_address(), payload, sent[i].ecn}).ok());
  }
  // Eight slots hold all five messages, but at 256 bytes a slot the 300-byte message with index 2
  // does not fit.
  ReceiveBatch batch(8, 256);
  size_t messages = 0;
  std::vector<size_t> kept;
  while (messages < std::size(sent) && wait_readable(receiver)) {
    const auto received = try_receive_batch(receiver, batch);
    ASSERT_TRUE(received.ok());
    messages += *received;
    for (size_t i = 0; i < batch.count(); ++i) {
      const auto contents = batch.contents(i);
      ASSERT_FALSE(contents.empty());
      const size_t index = contents[0];
      kept.push_back(index);
      EXPECT_EQ(contents.size(), sent[index].size);
      EXPECT_EQ(batch.received(i).ecn, sent[index].ecn);
      EXPECT_EQ(batch.received(i).from, *sent[index].from->local_address());
    }
  }
  EXPECT_EQ(kept, (std::vector<size_t>{0, 1, 3, 4}));
  EXPECT_EQ(batch.truncated(), 1u);
  const auto none = try_receive_batch(receiver, batch);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, 0u);
}

TEST(UdpIo, SegmentsWithoutSendOffloadAreRefused) {
  UdpSocket receiver = open("127.0.0.1:0");
  // Rewraps a working descriptor with an offload state of one segment, so the refusal does not
  // depend on the kernel. The send would need three segments.
  UdpSocket sender(open("127.0.0.1:0").release(), protocol::IpAddress::Family::V4, 0,
                   OffloadState{1, 1, false});
  const std::vector<uint8_t> payload(300);
  const Status status = try_send(sender, Transmit{*receiver.local_address(), payload, 0, 100});
  ASSERT_FALSE(status.ok());
  // Would-block invites a later retry, which could not help here, so the refusal must be a
  // different error.
  EXPECT_FALSE(is_would_block(status.error()));
}

TEST(UdpIo, WouldBlockIsRecognisedThroughContext) {
  EXPECT_TRUE(is_would_block(platform::os_error(EAGAIN).context("sending a probe")));
  EXPECT_FALSE(is_would_block(platform::os_error(EPERM)));
  EXPECT_FALSE(is_would_block(Error("plain")));
}

}  // namespace
}  // namespace tavren::quic
