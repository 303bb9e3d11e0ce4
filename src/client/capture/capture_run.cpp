/*
 * Runs one capture from the broker's grant to the final status. The grant, the target and the
 * recipe are gathered in one shared set of inputs, which the media session borrows while
 * run_capture_session decides when it has lasted long enough. The sending end of the input queue
 * stays here in a shared cell, since emptying that cell is how the session is asked to end.
 * Afterwards the outcome is printed, the broker session is given back, and the saved pictures
 * alone decide success.
 */
#include "client/capture/capture_run.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>

#include "brokerd/broker_client.hpp"
#include "client/capture/capture_media_parts.hpp"
#include "client/capture/capture_pointer.hpp"
#include "client/session/broker_grant.hpp"
#include "client/session/session_options.hpp"
#include "client/session/viewer_recipe.hpp"
#include "client/viewer_prefs.hpp"
#include "env/log.hpp"
#include "env/log_targets.hpp"
#include "env/settings.hpp"
#include "media/clipboard/in_memory_clipboard.hpp"
#include "media/decode/capture_frame_sink.hpp"
#include "media/session/connect_session.hpp"
#include "platform/native_path.hpp"
#include "protocol/overloaded.hpp"

namespace tavren::client {
namespace {

// The session's input queue: the capture holds its sending end, so that closing it ends
// the session; the pointer task sends through the same hold when TAVREN_CAPTURE_POINT_AT
// names a monitor.
struct CaptureInput {
  std::shared_ptr<CaptureInputCell> cell;
  InputEventQueue::Receiver receiver;
};

asio::awaitable<CaptureInput> open_input(const CaptureServices& services) {
  auto [sender, receiver] = InputEventQueue::make();
  auto cell = std::make_shared<CaptureInputCell>(std::move(sender));
  const auto setting = services.read_setting("TAVREN_CAPTURE_POINT_AT");
  if (const auto monitor = parse_point_at(setting)) {
    auto task = capture_pointer_task(cell, *monitor);
    const auto executor = co_await asio::this_coro::executor;
    // Nothing awaits the pointer task. It holds its own share of the cell and ends once that is
    // emptied.
    asio::co_spawn(executor, std::move(task), asio::detached);
  }
  co_return CaptureInput{std::move(cell), std::move(receiver)};
}

// The capture's recipe: its sink saving into the target, the Join's choices of a run
// without a window, its audio, and a clipboard in memory (a capture has no desktop one,
// yet still takes what the host copies). Destination-remembered preferences are not
// loaded.
media::SessionRecipe capture_recipe(const media::CaptureTarget& target,
                                    InputEventQueue::Receiver input,
                                    const MediaSettings& settings) {
  auto recipe = viewer_recipe(media::capture_frame_sink(target),
                              session_options(viewer_prefs(), std::nullopt), settings);
  recipe.audio = build_capture_media_parts();
  recipe.input.emplace(std::move(input));
  recipe.clipboard = std::make_unique<media::InMemoryClipboard>();
  return recipe;
}

// Gives only the wording to print. A session error shown here doesn't fail the run, because report
// doesn't look at the outcome.
std::string outcome_line(const CaptureOutcome& outcome) {
  return std::visit(
      protocol::Overloaded{
          [](const CaptureStopped&) { return std::string("frames captured; closing"); },
          [](const CaptureTimedOut&) {
            return std::string("media client window elapsed without a frame");
          },
          [](const Result<media::CaptureSummary>& ended) {
            if (!ended.ok()) return "media client error: " + ended.error().full();
            return fmt::format("media client ended: packets_ok={}", ended->packets_ok);
          },
      },
      outcome);
}

asio::awaitable<void> release(brokerd::BrokerChannel& given) {
  // Moving the channel into this frame keeps it here until the release is over. A failed release
  // is only logged at debug level, so it can't change the run's status.
  brokerd::BrokerChannel channel = std::move(given);
  auto releasing = brokerd::release_broker_session(std::move(channel));
  const Status released = co_await std::move(releasing);
  if (!released.ok()) {
    TAVREN_LOG_DEBUG(log::kClientTarget,
                     "could not release the session; it will expire on the grace window",
                     {{"error", released.error().full()}});
  }
}

// With nothing saved, the most telling reason comes first: a failed save, then the zero-copy path,
// then the general question about the host. With something saved, a timeout or a session error
// still counts as success, and only a failed save turns it into an error.
Status report(CaptureEnd end, const CaptureServices& services) {
  if (end.saved.empty() && end.save_failure) return Error(*end.save_failure);
  if (end.saved.empty()) {
    if (end.zero_copy_seen) {
      return Error("the zero-copy path has no CPU pixels to save; re-run with TAVREN_ZEROCOPY=0");
    }
    return Error("connected but captured no frame \u2014 did the host stream?");
  }
  auto& saved = end.saved;
  // Pictures are saved in whatever order the screens deliver them; sorting makes the printed lines
  // follow the monitor ids.
  std::stable_sort(saved.begin(), saved.end(),
                   [](const auto& a, const auto& b) { return a.monitor_id < b.monitor_id; });
  for (const auto& capture : saved) {
    services.print(fmt::format("saved monitor {} to {}", capture.monitor_id,
                               platform::path_text(capture.path)));
  }
  services.print(fmt::format("captured {} monitor(s)", saved.size()));
  // A screen that could not be saved fails the run, even when the others were.
  if (end.save_failure) return Error(*end.save_failure);
  return success();
}

// Owns the inputs, so a session still connecting when it is cut off never outlives them.
asio::awaitable<Result<media::CaptureSummary>> run_with_inputs(
    CaptureSessionRunner runner, std::shared_ptr<media::CaptureSessionInputs> inputs) {
  // The runner is a parameter as well, so the callable stays alive in this frame for as long as
  // the coroutine it returned.
  auto running = runner(*inputs);
  co_return co_await std::move(running);
}

}  // namespace

CaptureServices real_capture_services() {
  CaptureServices services;
  services.session = [](media::CaptureSessionInputs& inputs) {
    return media::connect_session(inputs);
  };
  services.print = [](std::string_view line) {
    // A string_view need not end in a null, so the length is passed. The flush lets a reader on a
    // pipe see each line at once.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  };
  services.read_setting = [](std::string_view name) { return env::read_setting(name); };
  return services;
}

asio::awaitable<Status> capture_run(CaptureRequest request, CaptureServices services) {
  auto granting = obtain_broker_grant(std::move(request.broker));
  auto granted = co_await std::move(granting);
  // A broker failure is passed on unchanged, before anything is printed or the input queue is
  // made.
  if (!granted.ok()) co_return std::move(granted).error();
  BrokerGrant broker = std::move(granted).value();

  auto inputs = std::make_shared<media::CaptureSessionInputs>();
  inputs->grant = std::move(broker.grant);
  inputs->target.out_path = request.output;
  inputs->target.burst = request.media.capture_frames;
  // These are the results reached through the target that the recipe's sink is given, and the race
  // below watches them to learn that pictures were saved.
  const auto results = inputs->target.results;
  auto opening = open_input(services);
  CaptureInput input = co_await std::move(opening);
  services.print(fmt::format("media {} for session {}",
                             protocol::routes_via_relay(inputs->grant) ? "via relay" : "direct",
                             inputs->grant.session.value));
  inputs->recipe = capture_recipe(inputs->target, std::move(input.receiver), request.media);

  CaptureSessionTask session = [runner = services.session, inputs]() {
    return run_with_inputs(runner, inputs);
  };
  // The gentle way comes first and closes the input queue; the cutoff is for a session that
  // doesn't end on that. Each lambda holds its own share of what it acts on.
  CaptureSessionEnders enders{[cell = input.cell] { cell->take(); },
                              [cutoff = inputs->cutoff] { cutoff->cut(); }};
  auto running =
      run_capture_session(std::move(session), *results, std::move(enders), services.times);
  CaptureEnd end = co_await std::move(running);
  // When the session ended by itself, the stop ender never ran, so the cell is emptied here to let
  // the pointer task finish too.
  input.cell->take();
  services.print(outcome_line(end.outcome));
  co_await release(broker.channel);
  co_return report(std::move(end), services);
}

}  // namespace tavren::client
