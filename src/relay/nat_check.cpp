/*
 * Sends one STUN Binding request up to three times and waits for the address the target saw it
 * come from. Sending and waiting alternate in one coroutine, which ends at the first valid answer,
 * the deadline or the channel's closing. The result, with or without an answer, is then classified
 * against the address seen through the main port.
 */
#include "relay/nat_check.hpp"

#include <algorithm>
#include <vector>

#include "env/log.hpp"
#include "protocol/stun/stun.hpp"

namespace tavren::relay {
namespace {

std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The mapped address of a valid answer to our request, if `datagram` is one.
std::optional<protocol::SocketAddress> answer_to(const quic::ProbeDatagram& datagram,
                                                 const protocol::TransactionId& id,
                                                 std::span<const uint8_t> key) {
  const auto parsed = protocol::parse_stun(datagram.bytes, key);
  if (!parsed.ok()) return std::nullopt;
  const auto* success = std::get_if<protocol::BindingSuccess>(&parsed.message());
  // All sends share one id, so a late answer to the first still counts after the second has gone.
  if (success == nullptr || success->transaction_id != id) return std::nullopt;
  return protocol::canonical_address(success->mapped);
}

std::string text_of(const std::optional<protocol::SocketAddress>& address) {
  return address ? protocol::to_string(*address) : "none";
}

}  // namespace

Status ProbeChannelLink::send(const protocol::SocketAddress& to, std::span<const uint8_t> bytes) {
  return quic::send_raw_datagram(*channel_.socket, to, bytes);
}

asio::awaitable<quic::ProbeReceiver::Wait> ProbeChannelLink::receive_until(
    NatClock::time_point until) {
  co_return co_await channel_.receiver.receive_until(until);
}

// `link`, `target`, `via_main` and the text behind `token` are not copied; they must outlive the
// awaited coroutine.
asio::awaitable<NatCheck> run_nat_check(NatCheckLink& link, const protocol::SocketAddress& target,
                                        std::string_view token,
                                        const protocol::SocketAddress& via_main,
                                        protocol::RandomSource random) {
  const auto key = bytes_of(token);
  const protocol::TransactionId id = protocol::new_transaction_id(random);
  const std::vector<uint8_t> request = protocol::encode_stun(protocol::BindingRequest{id}, key);
  const NatClock::time_point start = link.now();
  const NatClock::time_point deadline = start + kNatCheckDeadline;
  size_t sent = 0;
  std::optional<protocol::SocketAddress> via_alt;

  while (!via_alt) {
    // Sends whatever is due: waking at 270 ms with one sent, it sends the second and third
    // together. A failed send also uses up its turn.
    for (; sent < kNatCheckSends.size() && link.now() >= start + kNatCheckSends[sent]; ++sent) {
      if (Status status = link.send(target, request); !status.ok()) {
        TAVREN_LOG_DEBUG(log::kRelayTarget, "relay: could not send a NAT-check request",
                         {{"error", status.error().full()}});
      }
    }
    // Checked on every pass, so a stream of stray datagrams cannot prolong the check.
    if (link.now() >= deadline) break;
    // After the send at 0 ms this is 120 ms; after the third it is the 400 ms deadline.
    const NatClock::time_point wake =
        sent < kNatCheckSends.size() ? std::min(deadline, start + kNatCheckSends[sent]) : deadline;
    const quic::ProbeReceiver::Wait wait = co_await link.receive_until(wake);
    if (wait.closed) break;
    // The wait ran out: go round to send what is due or stop.
    if (!wait.datagram) continue;
    if (wait.datagram->from != target) {
      TAVREN_LOG_DEBUG(log::kRelayTarget,
                       "relay: ignored an unrelated STUN datagram during the NAT check",
                       {{"from", protocol::to_string(wait.datagram->from)}});
      continue;
    }
    // An invalid answer leaves this empty, and the loop keeps listening.
    via_alt = answer_to(*wait.datagram, id, key);
  }

  NatCheck check = classify_nat_mapping(via_main, via_alt);
  TAVREN_LOG_INFO(log::kRelayTarget,
                  "p2p: this socket's NAT, seen from two relay ports. A new port per destination "
                  "(port_dependent) is the hard case for a punch; unknown means the second port "
                  "never answered",
                  {{"mapping", std::string(protocol::name(check.mapping))},
                   {"via_main", protocol::to_string(check.via_main)},
                   {"via_alt", text_of(check.via_alt)}});
  co_return check;
}

}  // namespace tavren::relay
