#pragma once

#include <cstdint>

// Winsock's UDP offload and ECN options, by their values in Windows 10 and later; mingw-w64's
// headers do not name them yet.
namespace tavren::quic::win32 {

// IPPROTO_UDP level: the segment size of a segmented send (a socket option, or a control
// message of one WSASendMsg), the largest receive the stack may coalesce, and the control
// message that gives a coalesced receive's segment size.
inline constexpr int kUdpSendMessageSize = 2;
inline constexpr int kUdpReceiveMaxCoalescedSize = 3;
inline constexpr int kUdpCoalescedInfo = 3;

// IPPROTO_IP and IPPROTO_IPV6 levels: ask for the ECN bits of each received datagram, which
// then come as a control message of the same number.
inline constexpr int kIpReceiveEcn = 50;
inline constexpr int kIpv6ReceiveEcn = 50;
inline constexpr int kIpEcn = 50;
inline constexpr int kIpv6Ecn = 50;

// A coalesced receive holds at most one UDP payload's worth (65,535 bytes less the header).
inline constexpr uint32_t kMaxCoalescedBytes = 65'535 - 8;

}  // namespace tavren::quic::win32
