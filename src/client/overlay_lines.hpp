#pragma once

#include <optional>
#include <string>
#include <vector>

#include "client/statistics_sampler.hpp"
#include "media/decode/statistics_rings.hpp"

namespace tavren::client {

// "FPS 60  DEC 59".
std::string format_rate_line(const StatisticsSample& sample);
// "NET 12.3 MBIT  RTT 24 MS".
std::string format_network_line(const StatisticsSample& sample);
// "CODEC H264  1920x1080", once a packet was received.
std::optional<std::string> format_codec_line(const StatisticsSample& sample);
// "LINK OK  LOSS 0.2%  FLOOR 20 MS  x1.25", with "  BURST 3/1.5" (the longest loss run and
// the mean one, 0.0 before any burst) once datagram video counted loss; only for a link
// with a class.
std::optional<std::string> format_link_line(const StatisticsSample& sample);
// "AUDIO 60ms HELD  2% LOST  14 CONCEALED", then breaks and late counts when not zero;
// only when something was concealed or late.
std::optional<std::string> format_audio_line(const StatisticsSample& sample);
// "CAP 4.1  ENC 3.2  ~NET 12.0  DEC 2.5  PRE 0.8  ~TOTAL 25.0 (p95 31.2) MS".
std::string format_latency_line(const LatencySummary& summary);

// Every statistics line of one sample, in the overlay's order.
std::vector<std::string> statistics_lines(const StatisticsSample& sample,
                                          const LatencySummary& summary);

}  // namespace tavren::client
