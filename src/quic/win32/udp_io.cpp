#include "quic/udp_io.hpp"

#include <mswsock.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <optional>

#include "platform/files.hpp"
#include "quic/socket_address.hpp"
#include "quic/win32/udp_options.hpp"

namespace tavren::quic {
namespace {

Error winsock_error() {
  return platform::os_error(::WSAGetLastError());
}

// Room for the control messages a receive asks for (the ECN bits, the coalesced segment size).
struct ControlSpace {
  alignas(WSACMSGHDR) char bytes[256];
};

WSAMSG receive_header(NativeAddress& from, WSABUF& slot, ControlSpace& control) {
  WSAMSG message{};
  message.name = from.get();
  message.namelen = sizeof from.storage;
  message.lpBuffers = &slot;
  message.dwBufferCount = 1;
  message.Control.buf = control.bytes;
  message.Control.len = sizeof control.bytes;
  return message;
}

DWORD dword_from_cmsg(const WSACMSGHDR* c) {
  const size_t size = c->cmsg_len - WSA_CMSG_LEN(0);
  if (size >= sizeof(DWORD)) {
    DWORD value = 0;
    std::memcpy(&value, WSA_CMSG_DATA(c), sizeof value);
    return value;
  }
  return size >= 1 ? *WSA_CMSG_DATA(c) : 0;
}

// The source, ECN bits and segment size of one received message; false when the source
// is not an IP address.
bool read_header(const WSAMSG& message, Received& received) {
  const auto source = from_native(message.name, message.namelen);
  if (!source) return false;
  received.from = *source;
  auto* header = const_cast<WSAMSG*>(&message);
  for (WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(header); c != nullptr; c = WSA_CMSG_NXTHDR(header, c)) {
    if ((c->cmsg_level == IPPROTO_IP &&
         (c->cmsg_type == win32::kIpEcn || c->cmsg_type == IP_TOS)) ||
        (c->cmsg_level == IPPROTO_IPV6 &&
         (c->cmsg_type == win32::kIpv6Ecn || c->cmsg_type == IPV6_TCLASS))) {
      received.ecn = static_cast<uint8_t>(dword_from_cmsg(c) & 0x3);
    } else if (c->cmsg_level == IPPROTO_UDP && c->cmsg_type == win32::kUdpCoalescedInfo) {
      received.segment_size = dword_from_cmsg(c);
    }
  }
  return true;
}

// WSARecvMsg is reached through the provider's extension table; every UDP socket of the
// process has the same one.
LPFN_WSARECVMSG receive_function(SOCKET socket) {
  static const LPFN_WSARECVMSG function = [socket] {
    GUID id = WSAID_WSARECVMSG;
    LPFN_WSARECVMSG found = nullptr;
    DWORD returned = 0;
    if (::WSAIoctl(socket, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &found, sizeof found,
                   &returned, nullptr, nullptr) != 0) {
      return LPFN_WSARECVMSG{nullptr};
    }
    return found;
  }();
  return function;
}

// One receive into `message`; 0, or the Winsock error.
int receive_one(SOCKET socket, WSAMSG& message, DWORD& bytes) {
  const LPFN_WSARECVMSG receive = receive_function(socket);
  if (receive == nullptr) return WSAEOPNOTSUPP;
  if (receive(socket, &message, &bytes, nullptr, nullptr) == 0) return 0;
  return ::WSAGetLastError();
}

}  // namespace

bool is_would_block(const Error& error) {
  const auto* io = error.find<platform::IoError>();
  return io != nullptr && io->code == WSAEWOULDBLOCK;
}

// Windows reports a refused datagram as a reset; Wine passes the host's refusal on.
bool is_refused_by_peer_host(const Error& error) {
  const auto* io = error.find<platform::IoError>();
  return io != nullptr && (io->code == WSAECONNRESET || io->code == WSAECONNREFUSED);
}

// Sent without an ECN mark: per-packet marks need a newer Winsock than the receive side, and
// a peer that echoes none lets QUIC turn marking off by itself.
Status try_send(const UdpSocket& socket, const Transmit& transmit) {
  const bool segmented =
      transmit.segment_size > 0 && transmit.segment_size < transmit.contents.size();
  if (segmented) {
    const auto& offloads = socket.offloads();
    if (!offloads || offloads->gso_segments < 2) {
      return Error("segmented sends need the kernel's send offload");
    }
    if (transmit.segment_size > UINT16_MAX) return Error("the segment size is above 65535");
  }
  NativeAddress to = to_native(transmit.to);
  WSABUF buffer{static_cast<ULONG>(transmit.contents.size()),
                reinterpret_cast<char*>(const_cast<uint8_t*>(transmit.contents.data()))};
  alignas(WSACMSGHDR) char control[WSA_CMSG_SPACE(sizeof(DWORD))] = {};
  WSAMSG message{};
  message.name = to.get();
  message.namelen = to.length;
  message.lpBuffers = &buffer;
  message.dwBufferCount = 1;
  if (segmented) {
    auto* slot = reinterpret_cast<WSACMSGHDR*>(control);
    slot->cmsg_level = IPPROTO_UDP;
    slot->cmsg_type = win32::kUdpSendMessageSize;
    slot->cmsg_len = WSA_CMSG_LEN(sizeof(DWORD));
    const DWORD segment = static_cast<DWORD>(transmit.segment_size);
    std::memcpy(WSA_CMSG_DATA(slot), &segment, sizeof segment);
    message.Control.buf = control;
    message.Control.len = sizeof control;
  }
  DWORD sent = 0;
  if (::WSASendMsg(socket.native_handle(), &message, 0, &sent, nullptr, nullptr) == 0) {
    return success();
  }
  // A socket tied to its peer may refuse a destination beside it: it sends only there anyway.
  if (::WSAGetLastError() != WSAEISCONN) return winsock_error();
  message.name = nullptr;
  message.namelen = 0;
  if (::WSASendMsg(socket.native_handle(), &message, 0, &sent, nullptr, nullptr) != 0) {
    return winsock_error();
  }
  return success();
}

Result<std::optional<Received>> try_receive(const UdpSocket& socket, std::span<uint8_t> buffer) {
  NativeAddress from;
  WSABUF slot{static_cast<ULONG>(buffer.size()), reinterpret_cast<char*>(buffer.data())};
  ControlSpace control;
  WSAMSG message = receive_header(from, slot, control);
  DWORD bytes = 0;
  const int code = receive_one(socket.native_handle(), message, bytes);
  if (code == WSAEWOULDBLOCK) return std::optional<Received>();
  if (code == WSAEMSGSIZE || (code == 0 && (message.dwFlags & MSG_TRUNC) != 0)) {
    return Error("a datagram was larger than the buffer");
  }
  if (code != 0) return platform::os_error(code);
  Received received;
  received.length = bytes;
  if (!read_header(message, received)) {
    return Error("a datagram came from an address that is not IP");
  }
  return std::optional<Received>(received);
}

struct ReceiveBatch::Native {
  std::vector<WSAMSG> headers;
  std::vector<WSABUF> slots;
  std::vector<NativeAddress> sources;
  std::vector<ControlSpace> controls;
  // A failure that came after some messages, told at the next receive rather than lost.
  int deferred_error = 0;
};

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
    native_->slots[i] = WSABUF{static_cast<ULONG>(slot_size), reinterpret_cast<char*>(slot(i))};
    received_[i].slot = i;
  }
}

ReceiveBatch::~ReceiveBatch() = default;

// Winsock has no call that takes several messages: one WSARecvMsg per slot until none is
// ready (each may still hold many datagrams when the stack coalesces).
Result<size_t> try_receive_batch(const UdpSocket& socket, ReceiveBatch& batch) {
  auto& native = *batch.native_;
  batch.count_ = 0;
  if (native.deferred_error != 0)
    return platform::os_error(std::exchange(native.deferred_error, 0));
  const size_t capacity = batch.capacity();
  size_t taken = 0;
  for (; taken < capacity; ++taken) {
    WSAMSG& header = native.headers[taken];
    header = receive_header(native.sources[taken], native.slots[taken], native.controls[taken]);
    DWORD bytes = 0;
    const int code = receive_one(socket.native_handle(), header, bytes);
    if (code == WSAEWOULDBLOCK) break;
    if (code == WSAEMSGSIZE || (code == 0 && (header.dwFlags & MSG_TRUNC) != 0)) {
      ++batch.truncated_;
      continue;
    }
    if (code != 0) {
      if (taken == 0) return platform::os_error(code);
      native.deferred_error = code;
      break;
    }
    auto& message = batch.received_[batch.count_];
    message = ReceiveBatch::Message{};
    message.slot = taken;
    message.length = bytes;
    if (!read_header(header, message)) continue;
    ++batch.count_;
  }
  return taken;
}

}  // namespace tavren::quic
