/*
 * Writes one connection's QUIC counters as a single INFO record, labelled with the caller's `side`
 * and the remote address. A null connection logs nothing, so callers need not check whether that
 * leg was ever set up.
 */
#include "session/connection_totals.hpp"

#include "env/log.hpp"
#include "env/log_targets.hpp"

namespace tavren::session {

void log_connection_totals(std::string_view side, const std::shared_ptr<quic::Connection>& c) {
  if (!c) return;
  // One call to `stats()` feeds each counter below, so the numbers in a record come from the same
  // reading.
  const quic::ConnectionStats stats = c->stats();
  TAVREN_LOG_INFO(log::kMediaPipelineTarget,
                  "quic: this connection's totals at session end (set udp_rx_datagrams beside "
                  "the relay's pkt_sent for this leg)",
                  {{"side", side},
                   {"remote", protocol::to_string(c->remote_address())},
                   {"udp_rx_datagrams", stats.udp_rx_datagrams},
                   {"udp_rx_ios", stats.udp_rx_ios},
                   {"udp_tx_datagrams", stats.udp_tx_datagrams},
                   {"pkt_sent", stats.packets_sent},
                   {"pkt_lost", stats.packets_lost},
                   {"dgram_frames_rx", stats.datagram_frames_rx},
                   {"dgram_frames_tx", stats.datagram_frames_tx},
                   {"ack_frames_rx", stats.ack_frames_rx}});
}

}  // namespace tavren::session
