#include "platform/socket_owner.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/process.hpp"
#include "platform/tcp.hpp"
#include "support/child_process.hpp"
#include "support/result_matchers.hpp"

namespace tavren::platform {
namespace {

using tavren::testing::IsOk;

TEST(SocketOwner, ListenersOnLoopbackFromTheKernelTable) {
  // 127.0.0.1:8080 listening (twice), established, on another address, on another port.
  const std::string table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
      "inode\n"
      "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 "
      "111 1 0000000000000000 100 0 0 10 0\n"
      "   1: 0100007F:1F90 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000        0 "
      "222 1 0000000000000000 20 4 30 10 -1\n"
      "   2: 00000000:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 "
      "333 1 0000000000000000 100 0 0 10 0\n"
      "   3: 0100007F:1F91 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 "
      "444 1 0000000000000000 100 0 0 10 0\n"
      "   4: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 "
      "555 1 0000000000000000 100 0 0 10 0\n"
      "   5: garbage\n";
  EXPECT_EQ(loopback_listener_inodes(table, 8080), (std::vector<uint64_t>{111, 555}));
  EXPECT_TRUE(loopback_listener_inodes(table, 9).empty());
}

TEST(SocketOwner, OnlyTheListeningProcessHoldsThePort) {
  auto listener = TcpListener::bind_loopback();
  ASSERT_THAT(listener, IsOk());
  const uint16_t port = listener->port();

  auto own = process_listens_on_loopback(process_id(), port);
  ASSERT_THAT(own, IsOk());
  EXPECT_TRUE(*own);

  // Another live process of this user does not hold it, nor does one that has ended.
  // Alive until it is stopped below, however slow the machine.
  auto other = tavren::testing::ChildProcess::start({"sleep", "600"});
  ASSERT_THAT(other, IsOk());
  auto held = process_listens_on_loopback(static_cast<uint32_t>(other->pid()), port);
  ASSERT_THAT(held, IsOk());
  EXPECT_FALSE(*held);
  const auto ended = static_cast<uint32_t>(other->pid());
  other->stop();
  auto gone = process_listens_on_loopback(ended, port);
  ASSERT_THAT(gone, IsOk());
  EXPECT_FALSE(*gone);

  // The init process is another user's here or at least holds no such port.
  auto init = process_listens_on_loopback(1, port);
  ASSERT_THAT(init, IsOk());
  EXPECT_FALSE(*init);
}

}  // namespace
}  // namespace tavren::platform
