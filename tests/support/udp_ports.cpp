#include "support/udp_ports.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>

namespace tavren::testing {
namespace {

struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family() const { return storage.ss_family; }
};

std::optional<Address> parse(const std::string& ip, uint16_t port) {
  Address address;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
  if (::inet_pton(AF_INET, ip.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    address.length = sizeof *v4;
  } else if (::inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    address.length = sizeof *v6;
  } else {
    return std::nullopt;
  }
  return address;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// 0 when bound, otherwise the errno of the failure.
int try_bind(const Descriptor& socket, const Address& address) {
  if (socket.get() < 0) return errno;
  const auto* raw = reinterpret_cast<const sockaddr*>(&address.storage);
  return ::bind(socket.get(), raw, address.length) == 0 ? 0 : errno;
}

}  // namespace

Result<uint16_t> free_udp_port(const std::string& ip) {
  auto address = parse(ip, 0);
  if (!address) return Error(fmt::format("not a numeric address: {}", ip));
  Descriptor socket(::socket(address->family(), SOCK_DGRAM, 0));
  if (const int rc = try_bind(socket, *address); rc != 0) {
    return Error(fmt::format("binding a UDP socket on {}: {}", ip, std::strerror(rc)));
  }
  Address bound;
  bound.length = sizeof bound.storage;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&bound.storage), &bound.length) !=
      0) {
    return Error(fmt::format("reading a UDP socket's port: {}", std::strerror(errno)));
  }
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(&bound.storage);
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&bound.storage);
  return ntohs(bound.family() == AF_INET ? v4->sin_port : v6->sin6_port);
}

bool udp_port_bound(const std::string& ip, uint16_t port) {
  auto address = parse(ip, port);
  if (!address) return false;
  // Without SO_REUSEADDR the bind fails exactly when another socket holds the port.
  Descriptor socket(::socket(address->family(), SOCK_DGRAM, 0));
  return try_bind(socket, *address) == EADDRINUSE;
}

}  // namespace tavren::testing
