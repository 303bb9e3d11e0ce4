/*
 * Completes a sampled link report, classifies it, logs it and writes it to the host.
 * add_session_figures moves the session's counters into the report, and judge_link updates the
 * caller's classifier and returns the verdict that log_link_report prints. Since the classifier
 * keeps state between calls, a report should be judged once and in order.
 */
#include "media/link/link_report.hpp"

#include <limits>

#include <fmt/format.h>

#include "env/log.hpp"
#include "protocol/diagnostic.hpp"
#include "protocol/media/media_diagnostic.hpp"
#include "session/host_messages.hpp"

namespace tavren::media {

int32_t saturate_drift(int64_t drift_ms) {
  // Both limits are int64_t, so the clamp happens before the narrowing: 5000000000 becomes
  // 2147483647 instead of wrapping.
  constexpr int64_t low = std::numeric_limits<int32_t>::min();
  constexpr int64_t high = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::clamp(drift_ms, low, high));
}

void add_session_figures(protocol::LinkReport& report, uint8_t audio_loss_pct,
                         uint32_t& decoder_stalls, std::optional<int64_t>& smallest_drift) {
  report.audio_loss_pct = audio_loss_pct;
  // Taking the count and leaving 0 puts a stall into one report only.
  report.decoder_stalls = std::exchange(decoder_stalls, 0);
  const std::optional<int64_t> drift = std::exchange(smallest_drift, std::nullopt);
  report.min_delay_ms = drift ? std::optional(saturate_drift(*drift)) : std::nullopt;
}

LinkVerdict judge_link(LinkClassifier& classifier, const protocol::LinkReport& report) {
  LinkVerdict verdict;
  verdict.link_class = classify_link(classifier, report.loss, report.rtt_ms);
  verdict.rtt_floor_ms = classifier.rtt_floor();
  // classify_link has already lowered the floor to this report's RTT if that was smaller, and it
  // lets no 0 into the floor, so 50 over 40 gives 1.25. An RTT of 0 gives 0 once a floor exists.
  if (verdict.rtt_floor_ms) {
    verdict.inflation =
        static_cast<float>(report.rtt_ms) / static_cast<float>(*verdict.rtt_floor_ms);
  }
  return verdict;
}

uint8_t stored_link_class(LinkClass link_class) {
  return link_class == LinkClass::Unknown ? 255 : static_cast<uint8_t>(link_class);
}

void log_link_report(const LinkVerdict& verdict, const protocol::LinkReport& report,
                     const LinkBurstFigures& bursts) {
  if (!log::may_emit(log::Level::Debug)) return;
  std::vector<log::Field> fields{
      {"class", protocol::name(verdict.link_class)},
      {"loss_pct", fmt::format("{:.2f}", report.loss * 100.0f)},
      {"rtt_ms", report.rtt_ms},
      {"rtt_floor_ms", protocol::diagnostic(verdict.rtt_floor_ms)},
      {"inflation", fmt::format("{:.2f}", verdict.inflation)},
      {"goodput_kbps", report.goodput_kbps},
      {"shards_missing", bursts.shards_missing},
      {"burst_max", bursts.burst_max},
  };
  // Left out when absent, unlike the RTT floor, which is logged as None.
  if (bursts.burst_mean)
    fields.emplace_back("burst_mean", fmt::format("{:.2f}", *bursts.burst_mean));
  fields.emplace_back("burst_reported", protocol::diagnostic(report.burst_reported));
  log::debug(log::kLinkTarget, "client: link report", std::move(fields));
}

asio::awaitable<void> write_link_report(quic::Stream& media_stream,
                                        const protocol::LinkReport& report) {
  const protocol::ClientToMediaHost message{report};
  (void)co_await session::send_framed_message(media_stream, message);
}

}  // namespace tavren::media
