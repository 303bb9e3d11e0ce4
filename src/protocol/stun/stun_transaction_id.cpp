#include "protocol/stun/stun_transaction_id.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

namespace tavren::protocol {

std::optional<std::string> os_random(std::span<uint8_t> out) {
  size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::error_code(errno, std::system_category()).message();
    }
    filled += static_cast<size_t>(got);
  }
  return std::nullopt;
}

TransactionId new_transaction_id(RandomSource source) {
  TransactionId id{};
  if (auto failure = source(id)) {
    fmt::print(stderr,
               "the OS random source is unavailable; nothing in this process can be secure: {}\n",
               *failure);
    std::fflush(stderr);
    std::abort();
  }
  return id;
}

}  // namespace tavren::protocol
