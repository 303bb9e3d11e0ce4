#include "media/receive_datagrams.hpp"

#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "env/log.hpp"

namespace tavren::media {
namespace {

// Queued datagrams are read without suspending; this many in a row give the executor back
// once, so the connection's own work is not held up behind a long queue.
constexpr unsigned kDatagramsPerTurn = 64;

}  // namespace

asio::awaitable<void> receive_datagrams(std::shared_ptr<quic::Connection> connection,
                                        DatagramShared shared) {
  DatagramReceiver receiver(std::move(shared));
  unsigned this_turn = 0;
  std::vector<uint8_t> datagram;
  for (;;) {
    const auto read = co_await connection->read_datagram(datagram);
    if (!read.ok()) {
      log::info(log::kMediaPipelineTarget, "datagram stream ended",
                {{"error", read.error().full()}});
      co_return;
    }
    if (!receiver.handle(datagram)) co_return;
    if (++this_turn == kDatagramsPerTurn) {
      this_turn = 0;
      co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    }
  }
}

}  // namespace tavren::media
