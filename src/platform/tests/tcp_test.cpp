/*
 * Runs a loopback connection through timeout, data and refusal within a single thread. That works
 * because the connection completes in the listener's backlog before accept is called. A timeout is
 * recognised by its TimedOut detail.
 */
#include "platform/tcp.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "support/result_matchers.hpp"

namespace tavren::platform {
namespace {

using tavren::testing::HasDetail;
using tavren::testing::IsOk;

TEST(Tcp, ReadTimesOutAndConnectFailsOnAClosedPort) {
  auto listener = TcpListener::bind_loopback();
  ASSERT_THAT(listener, IsOk());
  auto client = TcpStream::connect_loopback(listener->port(), std::chrono::milliseconds(750));
  ASSERT_THAT(client, IsOk());
  auto server = listener->accept();
  ASSERT_THAT(server, IsOk());
  ASSERT_THAT(server->set_read_timeout(std::chrono::milliseconds(50)), IsOk());
  char buffer[16];
  // The client has sent nothing yet, so the read can only end by the 50 ms limit.
  EXPECT_THAT(server->read_some(buffer), HasDetail<TimedOut>());
  ASSERT_THAT(client->write_all("hello"), IsOk());
  // The earlier timeout must not have spoilt the stream: the same socket now delivers the data.
  auto got = server->read_some(buffer);
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(std::string_view(buffer, *got), "hello");

  // The port is noted first, because the listener is replaced before the connection attempt.
  const uint16_t closed = listener->port();
  *listener = TcpListener();
  EXPECT_FALSE(TcpStream::connect_loopback(closed, std::chrono::milliseconds(750)).ok());
}

}  // namespace
}  // namespace tavren::platform
