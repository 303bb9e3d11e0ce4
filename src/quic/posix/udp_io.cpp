/*
 * Moves UDP datagrams through sendmsg, recvmsg and recvmmsg, carrying ECN bits and segment sizes
 * as control messages. try_send writes those with ControlWriter; both receive functions prepare
 * their headers with receive_header and interpret them with read_header. A ReceiveBatch owns the
 * buffers that try_receive_batch fills anew, so the messages of one call must be used before the
 * next. Calls interrupted by a signal are repeated.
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
  // The caller must align the buffer for cmsghdr and give it CMSG_SPACE for each value it adds;
  // add() relies on both.
  explicit ControlWriter(std::span<char> buffer) : buffer_(buffer) {}

  template <typename T>
  void add(int level, int type, T value) {
    auto* slot = reinterpret_cast<cmsghdr*>(buffer_.data() + used_);
    slot->cmsg_level = level;
    slot->cmsg_type = type;
    // The length covers the header and the value without padding, while the offset below advances
    // by the padded size so that the next header is aligned. For an int on 64-bit Linux these are
    // 20 and 24 bytes.
    slot->cmsg_len = CMSG_LEN(sizeof(T));
    std::memcpy(CMSG_DATA(slot), &value, sizeof(T));
    used_ += CMSG_SPACE(sizeof(T));
  }
  size_t used() const { return used_; }

 private:
  std::span<char> buffer_;
  size_t used_ = 0;
};

// Linux delivers the IPv4 type of service as one byte but the IPv6 traffic class as an int, so the
// payload's size decides how it is read.
int int_from_cmsg(const cmsghdr* c) {
  const size_t size = c->cmsg_len - CMSG_LEN(0);
  if (size >= sizeof(int)) {
    int value = 0;
    std::memcpy(&value, CMSG_DATA(c), sizeof value);
    return value;
  }
  return size >= 1 ? *CMSG_DATA(c) : 0;
}

// Room for the control messages a receive asks for (the type of service, the receive
// offload's segment size).
struct ControlSpace {
  alignas(cmsghdr) char bytes[256];
};

// The header only points at the three arguments, so they must stay in place until the receive is
// done and read_header has run.
msghdr receive_header(NativeAddress& from, iovec& slot, ControlSpace& control) {
  msghdr message{};
  message.msg_name = from.get();
  message.msg_namelen = sizeof from.storage;
  message.msg_iov = &slot;
  message.msg_iovlen = 1;
  message.msg_control = control.bytes;
  message.msg_controllen = sizeof control.bytes;
  return message;
}

// The source, ECN bits and segment size of one received message; false when the source
// is not an IP address.
bool read_header(const msghdr& message, Received& received) {
  const auto source =
      from_native(static_cast<const sockaddr*>(message.msg_name), message.msg_namelen);
  if (!source) return false;
  received.from = *source;
  auto* header = const_cast<msghdr*>(&message);
  for (cmsghdr* c = CMSG_FIRSTHDR(header); c != nullptr; c = CMSG_NXTHDR(header, c)) {
    if ((c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TOS) ||
        (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_TCLASS)) {
      // The low two bits are ECN and the upper six are DSCP: 0xBA gives 2.
      received.ecn = static_cast<uint8_t>(int_from_cmsg(c) & 0x3);
    } else if (c->cmsg_level == SOL_UDP && c->cmsg_type == UDP_GRO) {
      // Present when the kernel may have joined datagrams of one sender: 3000 bytes with a segment
      // size of 1200 are datagrams of 1200, 1200 and 600 bytes.
      received.segment_size = static_cast<size_t>(int_from_cmsg(c));
    }
  }
  return true;
}

}  // namespace

bool is_would_block(const Error& error) {
  const auto* io = error.find<platform::IoError>();
  return io != nullptr && (io->code == EAGAIN || io->code == EWOULDBLOCK);
}

// A connected UDP socket reports an ICMP port unreachable this way, on a call after the datagram
// that caused it.
bool is_refused_by_peer_host(const Error& error) {
  const auto* io = error.find<platform::IoError>();
  return io != nullptr && io->code == ECONNREFUSED;
}

Status try_send(const UdpSocket& socket, const Transmit& transmit) {
  // A segment size of zero, or one that the contents do not exceed, means a single plain datagram.
  // With 1200, a content of 1200 bytes is sent whole and one of 3000 is split.
  const bool segmented =
      transmit.segment_size > 0 && transmit.segment_size < transmit.contents.size();
  if (segmented) {
    const auto& offloads = socket.offloads();
    if (!offloads || offloads->gso_segments < 2) {
      return Error("segmented sends need the kernel's send offload");
    }
    // The UDP_SEGMENT value is 16 bits wide, so the cast further down would cut off a larger size.
    if (transmit.segment_size > UINT16_MAX) return Error("the segment size is above 65535");
  }
  NativeAddress to = to_native(transmit.to);
  // iovec has no const form; sendmsg only reads through this pointer.
  iovec iov{const_cast<uint8_t*>(transmit.contents.data()), transmit.contents.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int)) + CMSG_SPACE(sizeof(uint16_t))] = {};
  msghdr message{};
  message.msg_name = to.get();
  message.msg_namelen = to.length;
  message.msg_iov = &iov;
  message.msg_iovlen = 1;
  ControlWriter writer(control);
  const int tos = socket.traffic_class_with_ecn(transmit.ecn);
  if (socket.family() == protocol::IpAddress::Family::V6) {
    writer.add(IPPROTO_IPV6, IPV6_TCLASS, tos);
  } else {
    writer.add(IPPROTO_IP, IP_TOS, tos);
  }
  if (segmented) writer.add(SOL_UDP, UDP_SEGMENT, static_cast<uint16_t>(transmit.segment_size));
  message.msg_control = control;
  // Only the bytes written are announced. The whole buffer would make the kernel parse the zeroed
  // segment slot of an unsegmented send as a malformed message.
  message.msg_controllen = writer.used();
  for (;;) {
    if (::sendmsg(socket.native_handle(), &message, 0) >= 0) return success();
    // A full socket buffer also leaves here as an error, which is_would_block recognizes.
    if (errno != EINTR) return platform::os_error(errno);
  }
}

Result<std::optional<Received>> try_receive(const UdpSocket& socket, std::span<uint8_t> buffer) {
  NativeAddress from;
  iovec iov{buffer.data(), buffer.size()};
  ControlSpace control;
  msghdr message = receive_header(from, iov, control);
  ssize_t n = -1;
  do {
    n = ::recvmsg(socket.native_handle(), &message, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    // Nothing waiting is an ordinary outcome, told apart from an error by an empty optional.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::optional<Received>();
    return platform::os_error(errno);
  }
  // The part that did not fit is already lost, so the datagram is refused rather than passed on
  // incomplete.
  if (message.msg_flags & MSG_TRUNC) return Error("a datagram was larger than the buffer");
  Received received;
  received.length = static_cast<size_t>(n);
  if (!read_header(message, received)) {
    return Error("a datagram came from an address that is not IP");
  }
  return std::optional<Received>(received);
}

struct ReceiveBatch::Native {
  std::vector<mmsghdr> headers;
  std::vector<iovec> slots;
  std::vector<NativeAddress> sources;
  std::vector<ControlSpace> controls;
};

// The arrays get their full size once, because the iovecs and message headers hold pointers into
// them that a later resize could leave dangling. The storage starts uninitialized, since the
// kernel writes a slot before it is read.
ReceiveBatch::ReceiveBatch(size_t slots, size_t slot_size)
    : slot_size_(slot_size),
      storage_(std::make_unique_for_overwrite<uint8_t[]>(slots * slot_size)),
      native_(std::make_unique<Native>()),
      received_(slots) {
  native_->headers.resize(slots);
  native_->slots.resize(slots);
  native_->sources.resize(slots);
  native_->controls.resize(slots);
  for (size_t i = 0; i < slots; ++i) {
    native_->slots[i] = iovec{slot(i), slot_size};
    received_[i].slot = i;
  }
}

ReceiveBatch::~ReceiveBatch() = default;

Result<size_t> try_receive_batch(const UdpSocket& socket, ReceiveBatch& batch) {
  auto& native = *batch.native_;
  const size_t capacity = batch.capacity();
  // The kernel rewrites the lengths it returns, so each call sets them again.
  for (size_t i = 0; i < capacity; ++i) {
    native.headers[i].msg_hdr =
        receive_header(native.sources[i], native.slots[i], native.controls[i]);
    native.headers[i].msg_len = 0;
  }
  // Cleared before the call, so that a failed or empty receive does not leave the previous
  // messages visible.
  batch.count_ = 0;
  int n = -1;
  do {
    n = ::recvmmsg(socket.native_handle(), native.headers.data(), static_cast<unsigned>(capacity),
                   0, nullptr);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return size_t{0};
    return platform::os_error(errno);
  }
  // Messages that cannot be used are left out; those after them keep their slots.
  for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
    const msghdr& header = native.headers[i].msg_hdr;
    // Usable messages are packed at the front while each keeps the slot its bytes are in. If the
    // second of three is truncated, entry 0 has slot 0, entry 1 has slot 2 and count_ is 2. A
    // skipped message does not advance count_, so the next one overwrites its entry.
    auto& message = batch.received_[batch.count_];
    message = ReceiveBatch::Message{};
    message.slot = i;
    message.length = native.headers[i].msg_len;
    if ((header.msg_flags & MSG_TRUNC) != 0) {
      ++batch.truncated_;
      continue;
    }
    if (!read_header(header, message)) continue;
    ++batch.count_;
  }
  // This counts what the kernel delivered, including the messages left out, so a positive result
  // can go with an empty batch. A caller that took count_ instead could mistake that for a drained
  // socket.
  return static_cast<size_t>(n);
}

}  // namespace tavren::quic
