/*
 * Asks the host over the relay connection to punch again and, once it agrees, repeats the probe
 * loop and the handshake. The probe channel is borrowed from its slot and put back before the
 * outcomes are looked at, so a failed redial leaves it for the next. Failures become a result
 * without a connection, which lets one send at the end serve every branch.
 */
#include "session/direct_path/redial_direct_path.hpp"

#include "env/log.hpp"
#include "session/direct_path/direct_lane.hpp"
#include "session/direct_path/punch_probe_loop.hpp"
#include "session/open_lane.hpp"

namespace tavren::session {
namespace {

asio::awaitable<Status> ask_the_host(const RedialInputs& inputs) {
  auto opening =
      open_lane(inputs.connection, LaneKind::DirectPathRetry, kDirectPathRetryLanePriority);
  TAVREN_CO_ASSIGN_OR_RETURN(quic::Stream lane, co_await std::move(opening));
  auto asking = ask_on_lane(lane, inputs.session, inputs.media_token, inputs.answer_limit);
  // The lane is closed in both directions before the answer is judged, so an error, an expired
  // wait and a refusal all leave it the same way.
  auto asked = co_await std::move(asking);
  (void)lane.finish();
  (void)lane.stop_reading(0);
  // The order matters: `asked` must hold a value before `expired` can be read, and an expired wait
  // is reported before the reply is looked at.
  TAVREN_CO_RETURN_IF_ERROR(asked);
  if (asked->expired) {
    co_return Error("the host did not answer the redial within " + limit_text(inputs.answer_limit));
  }
  TAVREN_CO_RETURN_IF_ERROR(asked->reply);
  if (*asked->reply != protocol::AttachReply::Attached) {
    co_return Error("the host refused to try the direct path again");
  }
  co_return success();
}

asio::awaitable<RedialResult> punch_again(RedialInputs& inputs) {
  // Taking empties the slot, so a second redial cannot use the channel at the same time.
  auto probes = take_probe_channel(inputs.probe_slot);
  if (!probes) {
    TAVREN_LOG_INFO(log::kMediaPunchTarget,
                    "p2p: no probe channel to punch again with (the first punch is still "
                    "running?)");
    co_return RedialResult{};
  }
  std::vector<protocol::PairOutcome> outcomes;
  {
    ProbeChannelPunchLink link(*probes, inputs.timing.clock_speedup);
    // With no outcome slot passed, these outcomes stay local and do not replace those of the first
    // punch.
    auto probing =
        punch_probe_loop(link, inputs.pairs, probe_key(inputs.media_token), kPunchPeer, nullptr);
    outcomes = co_await std::move(probing);
  }
  restore_probe_channel(inputs.probe_slot, std::move(*probes));
  const auto answered = first_answered_outcome(outcomes);
  if (!answered) co_return RedialResult{};
  auto shaking =
      punch_handshake(answered->pair.remote.addr, inputs.trial->endpoint, inputs.trial->config,
                      std::string(kPunchPeer), inputs.timing.handshake_limit);
  auto attempt = co_await std::move(shaking);
  const auto rtt_ms = min_optional(answered->rtt_ms, attempt.report.rtt_ms);
  // The result's round trip is not optional, so a connection without an estimate from either
  // source counts as not won.
  if (!attempt.connection || !rtt_ms) co_return RedialResult{};
  co_return RedialResult{std::move(attempt.connection), *rtt_ms};
}

}  // namespace

asio::awaitable<void> redial_direct_path(RedialInputs inputs) {
  TAVREN_LOG_INFO(log::kMediaPipelineTarget, "p2p: trying the direct path again");
  RedialResult result;
  auto asking = ask_the_host(inputs);
  if (Status agreed = co_await std::move(asking); !agreed.ok()) {
    TAVREN_LOG_INFO(log::kMediaPipelineTarget,
                    "p2p: the host did not agree to try the direct path again",
                    {{"error", agreed.error().full()}});
  } else {
    // Without a trial there is no configuration for a handshake, so the result stays empty even
    // though the host agreed.
    if (inputs.trial) {
      auto punching = punch_again(inputs);
      result = co_await std::move(punching);
    }
    if (!result.connection) {
      TAVREN_LOG_INFO(log::kMediaPipelineTarget,
                      "p2p: no direct path answered this time; the session stays on the relay");
    }
  }
  if (inputs.results) (void)inputs.results->send(std::move(result));
}

}  // namespace tavren::session
