/*
 * Turns one statistics sample and its latency summary into the overlay's lines of text.
 * statistics_lines calls one formatter per line. The rate, network and latency lines are present
 * for any sample, while the codec, link and audio formatters return nullopt when the sample has
 * nothing for them, and those lines are left out rather than shown blank. Nothing here keeps state
 * or changes its arguments.
 */
#include "client/overlay_lines.hpp"

#include <fmt/format.h>

#include "platform/text.hpp"

namespace tavren::client {
namespace {

// The cast also accepts a byte that matches no enumerator. Such a value falls through the switch
// to the last return, so an unfamiliar class hides the link line instead of showing a wrong word.
std::optional<std::string_view> class_word(uint8_t link_class) {
  switch (static_cast<media::LinkClass>(link_class)) {
    case media::LinkClass::Clean:
      return "OK";
    case media::LinkClass::Congested:
      return "CONGESTED";
    case media::LinkClass::Lossy:
      return "LOSSY";
    case media::LinkClass::Unknown:
      break;
  }
  return std::nullopt;  // Unknown counts as no class, as does none
}

// Video came over datagrams with forward error correction, so there are loss runs to tell.
bool has_burst_figures(const media::FecStats& fec) {
  return fec.frames_counted != 0 || fec.bursts != 0 || fec.longest_run != 0;
}

// The double divisor keeps the fraction that integer division would drop: 4100 gives 4.1, not 4.
double milliseconds(uint32_t us) {
  return us / 1000.0;
}

}  // namespace

std::string format_rate_line(const StatisticsSample& s) {
  return fmt::format("FPS {:.0f}  DEC {:.0f}", s.presents_per_second, s.decoded_per_second);
}

std::string format_network_line(const StatisticsSample& s) {
  return fmt::format("NET {:.1f} MBIT  RTT {:.0f} MS", s.megabits_per_second, s.round_trip_ms);
}

std::optional<std::string> format_codec_line(const StatisticsSample& s) {
  if (!s.frame) return std::nullopt;
  return fmt::format("CODEC {}  {}x{}", platform::ascii_upper(protocol::name(s.frame->codec)),
                     s.frame->width, s.frame->height);
}

std::optional<std::string> format_link_line(const StatisticsSample& s) {
  if (!s.link) return std::nullopt;
  const auto word = class_word(s.link->link_class);
  if (!word) return std::nullopt;
  const LinkStatsRecord& link = *s.link;
  // A floor of 0 is printed as it is but cannot be a divisor, so the factor stays 1.00, as it does
  // for a missing floor, which prints "--". A round trip of 25 over a floor of 20 gives x1.25.
  const bool has_floor = link.rtt_floor_ms && *link.rtt_floor_ms != 0;
  const float factor =
      has_floor ? static_cast<float>(link.rtt_ms) / static_cast<float>(*link.rtt_floor_ms) : 1.0F;
  const std::string floor = link.rtt_floor_ms ? fmt::format("{}", *link.rtt_floor_ms) : "--";
  std::string line = fmt::format("LINK {}  LOSS {:.1f}%  FLOOR {} MS  x{:.2f}", *word,
                                 link.loss_fraction * 100.0F, floor, factor);
  if (has_burst_figures(link.fec)) {
    // Counted frames alone can open this part, so bursts may still be 0 here. A burst_total of 6
    // over 4 bursts prints 1.5.
    const double mean = link.fec.bursts == 0 ? 0.0
                                             : static_cast<double>(link.fec.burst_total) /
                                                   static_cast<double>(link.fec.bursts);
    line += fmt::format("  BURST {}/{:.1f}", link.fec.longest_run, mean);
  }
  return line;
}

std::optional<std::string> format_audio_line(const StatisticsSample& s) {
  if (!s.link || !s.link->audio) return std::nullopt;
  const media::AudioFigures& audio = *s.link->audio;
  // Resyncs alone do not bring up the line. A late count alone does, and it then reads "0
  // CONCEALED".
  if (audio.concealed == 0 && audio.late == 0) return std::nullopt;
  std::string line = fmt::format("AUDIO {}ms HELD  {}% LOST  {} CONCEALED", audio.held_ms,
                                 audio.lost_percent, audio.concealed);
  if (audio.resyncs != 0) line += fmt::format("  {} BREAKS", audio.resyncs);
  if (audio.late != 0) line += fmt::format("  {} LATE", audio.late);
  return line;
}

std::string format_latency_line(const LatencySummary& m) {
  return fmt::format(
      "CAP {:.1f}  ENC {:.1f}  ~NET {:.1f}  DEC {:.1f}  PRE {:.1f}  ~TOTAL {:.1f} (p95 {:.1f}) MS",
      milliseconds(m.of(Stage::Capture)), milliseconds(m.of(Stage::Encode)),
      milliseconds(m.of(Stage::HalfRoundTrip)), milliseconds(m.of(Stage::Decode)),
      milliseconds(m.of(Stage::Present)), milliseconds(m.of(Stage::Total)),
      milliseconds(m.total_p95));
}

std::vector<std::string> statistics_lines(const StatisticsSample& sample,
                                          const LatencySummary& summary) {
  std::vector<std::string> lines{format_rate_line(sample), format_network_line(sample)};
  // The order in the braces is the order on screen. List elements are const, so the loop takes
  // each by value, which lets the text be moved out of the copy.
  for (auto line :
       {format_codec_line(sample), format_link_line(sample), format_audio_line(sample)}) {
    if (line) lines.push_back(std::move(*line));
  }
  lines.push_back(format_latency_line(summary));
  return lines;
}

}  // namespace tavren::client
