/*
 * Moves datagrams through a UdpSocket with one sendmsg or recvmsg per transfer. What does not fit
 * in the payload travels in control messages: try_send writes the type-of-service byte and the
 * segment size, and try_receive reads the ECN bits and the coalesced segment size back. A socket
 * that is not ready is reported differently by the two: try_send returns the system's error, which
 * callers can test with is_would_block, while try_receive returns an empty optional.
 */
#include "quic/udp_io.hpp"

#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/files.hpp"
#include "quic/socket_address.hpp"

namespace tavren::quic {
namespace {

// Writes control messages one after the other into a buffer sized for all of them.
class ControlWriter {
 public:
  // The buffer must be aligned for cmsghdr and have room for every add, as add does not check.
  explicit ControlWriter(std::span<char> buffer) : buffer_(buffer) {}

  // cmsg_len counts the header and the value without trailing padding, while the offset moves on
  // by the padded size so that the next header is aligned. On 64-bit Linux an int has a length of
  // 20 and takes up 24 bytes.
  template <typename T>
  void add(int level, int type, T value) {
    auto* slot = reinterpret_cast<cmsghdr*>(buffer_.data() + used_);
    slot->cmsg_level = level;
    slot->cmsg_type = type;
    slot->cmsg_len = CMSG_LEN(sizeof(T));
    std::memcpy(CMSG_DATA(slot), &value, sizeof(T));
    used_ += CMSG_SPACE(sizeof(T));
  }
  size_t used() const { return used_; }

 private:
  std::span<char> buffer_;
  size_t used_ = 0;
};

// Linux delivers IP_TOS as a single byte but IPV6_TCLASS and UDP_GRO as an int, so the payload's
// size decides how it is read. An empty payload gives 0.
int int_from_cmsg(const cmsghdr* c) {
  const size_t size = c->cmsg_len - CMSG_LEN(0);
  if (size >= sizeof(int)) {
    int value = 0;
    std::memcpy(&value, CMSG_DATA(c), sizeof value);
    return value;
  }
  return size >= 1 ? *CMSG_DATA(c) : 0;
}

}  // namespace

// An error that carries no IoError is never taken for "try again".
bool is_would_block(const Error& error) {
  const auto* io = error.find<platform::IoError>();
  return io != nullptr && (io->code == EAGAIN || io->code == EWOULDBLOCK);
}

Status try_send(const UdpSocket& socket, const Transmit& transmit) {
  // Contents that fit in one segment go out as a plain datagram and need no offload. With segments
  // of 1200, 1200 bytes are one datagram, and 3000 bytes become 1200, 1200 and 600.
  const bool segmented =
      transmit.segment_size > 0 && transmit.segment_size < transmit.contents.size();
  if (segmented) {
    const auto& offloads = socket.offloads();
    if (!offloads || offloads->gso_segments < 2) {
      return Error("segmented sends need the kernel's send offload");
    }
    // UDP_SEGMENT takes a 16-bit value; the cast below would cut a larger one down.
    if (transmit.segment_size > UINT16_MAX) return Error("the segment size is above 65535");
  }
  NativeAddress to = to_native(transmit.to);
  // iovec has no const form; sendmsg only reads the bytes.
  iovec iov{const_cast<uint8_t*>(transmit.contents.data()), transmit.contents.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int)) + CMSG_SPACE(sizeof(uint16_t))] = {};
  msghdr message{};
  message.msg_name = to.get();
  message.msg_namelen = to.length;
  message.msg_iov = &iov;
  message.msg_iovlen = 1;
  ControlWriter writer(control);
  // The per-packet byte replaces the socket's own, so it has to repeat the DSCP: 128 with ECN 2 is
  // sent as 130.
  const int tos = socket.traffic_class_with_ecn(transmit.ecn);
  if (socket.family() == protocol::IpAddress::Family::V6) {
    writer.add(IPPROTO_IPV6, IPV6_TCLASS, tos);
  } else {
    writer.add(IPPROTO_IP, IP_TOS, tos);
  }
  if (segmented) writer.add(SOL_UDP, UDP_SEGMENT, static_cast<uint16_t>(transmit.segment_size));
  message.msg_control = control;
  // Only the part written is passed on, so an unsegmented send does not show the kernel the unused
  // second slot.
  message.msg_controllen = writer.used();
  for (;;) {
    if (::sendmsg(socket.native_handle(), &message, 0) >= 0) return success();
    // An interrupted call is repeated; any other error, a full send buffer included, goes back to
    // the caller.
    if (errno != EINTR) return platform::os_error(errno);
  }
}

Result<std::optional<Received>> try_receive(const UdpSocket& socket, std::span<uint8_t> buffer) {
  NativeAddress from;
  iovec iov{buffer.data(), buffer.size()};
  alignas(cmsghdr) char control[256];
  msghdr message{};
  message.msg_name = from.get();
  message.msg_namelen = sizeof from.storage;
  message.msg_iov = &iov;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n = -1;
  do {
    n = ::recvmsg(socket.native_handle(), &message, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::optional<Received>();
    return platform::os_error(errno);
  }
  // The kernel has already taken the datagram off the queue, so its cut-off rest cannot be read
  // again.
  if (message.msg_flags & MSG_TRUNC) return Error("a datagram was larger than the buffer");
  Received received;
  received.length = static_cast<size_t>(n);
  const auto source = from_native(from.get(), message.msg_namelen);
  if (!source) return Error("a datagram came from an address that is not IP");
  received.from = *source;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if ((c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TOS) ||
        (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_TCLASS)) {
      // ECN is the low two bits of the byte; the DSCP above them is dropped, so 130 gives 2.
      received.ecn = static_cast<uint8_t>(int_from_cmsg(c) & 0x3);
    } else if (c->cmsg_level == SOL_UDP && c->cmsg_type == UDP_GRO) {
      // Without this message segment_size stays 0, meaning that a single datagram was received.
      received.segment_size = static_cast<size_t>(int_from_cmsg(c));
    }
  }
  return std::optional<Received>(received);
}

}  // namespace tavren::quic
