/*
 * Runs a capture's media session through open_and_run_session and reduces its report to the number
 * of frames decoded; an error is passed on as it is.
 */
#include "media/session/connect_session.hpp"

#include "media/session/open_and_run_session.hpp"

#include <utility>

namespace tavren::media {
namespace {

// Everything that packets decoded cleanly counts.
uint64_t packets_ok(const SessionReport& report) {
  return report.counters.frames_decoded;
}

}  // namespace

asio::awaitable<Result<CaptureSummary>> connect_session(CaptureSessionInputs& inputs,
                                                        session::ConnectEnvironment environment) {
  // The recipe is moved out, so `inputs` can serve one call only. The cutoff is shared instead,
  // which lets the capture end the session while this call is suspended.
  SessionRecipe recipe = std::move(inputs.recipe);
  recipe.cutoff = inputs.cutoff;
  auto running = open_and_run_session(inputs.grant, std::move(recipe), std::move(environment));
  auto report = co_await std::move(running);
  if (!report.ok()) co_return std::move(report).error();
  co_return CaptureSummary{packets_ok(*report)};
}

}  // namespace tavren::media
