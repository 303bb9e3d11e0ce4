#include "client/session/session_attempt.hpp"

#include <utility>
#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "client/remembered_prefs.hpp"
#include "client/session/broker_grant.hpp"
#include "client/session/host_cursor_state.hpp"
#include "client/session/live_media_parts.hpp"
#include "client/session/rtt_sampler.hpp"
#include "client/session/session_options.hpp"
#include "client/session/viewer_recipe.hpp"
#include "client/viewer_prefs.hpp"
#include "env/log.hpp"
#include "env/log_targets.hpp"
#include "media/decode/window_frame_sink.hpp"
#include "media/session/open_and_run_session.hpp"

namespace tavren::client {
namespace {

constexpr std::string_view kMediaContext = "media session ended";

// The grant of a broker launch; the broker connection goes to the driver's slot.
asio::awaitable<Result<protocol::SessionGrant>> broker_grant(const BrokerLaunch& launch,
                                                             AttemptInputs& inputs) {
  auto granting = obtain_broker_grant(launch);
  auto granted = co_await std::move(granting);
  if (!granted.ok()) co_return std::move(granted).error();
  inputs.broker_slot.reset();
  inputs.broker_slot.emplace(std::move(granted->channel));
  co_return std::move(granted->grant);
}

WindowView window_view(const AttemptInputs& inputs, bool gpu_ten_bit) {
  WindowView view;
  view.display = protocol::PixelSize{inputs.display.width, inputs.display.height};
  view.client = inputs.handles.render_target.load();
  view.gpu_ten_bit = gpu_ten_bit;
  return view;
}

// The attempt's link statistics, published for the overlay, with a round-trip sampler
// started once the session names its connection.
struct AttemptLink {
  std::shared_ptr<media::LinkStats> stats = std::make_shared<media::LinkStats>();
  std::shared_ptr<std::shared_ptr<RttSampler>> sampler =
      std::make_shared<std::shared_ptr<RttSampler>>();

  // What the session attaches to its connection: this record, and the observer that
  // publishes it and starts the sampler on `executor`.
  media::LinkStatsOptions options(const asio::any_io_executor& executor,
                                  const std::shared_ptr<media::StatisticsRings>& statistics) {
    media::LinkStatsOptions options;
    options.reuse = stats;
    options.observer = [executor, statistics, stats = stats,
                        sampler = sampler](std::shared_ptr<media::ConnectionSlot> slot) {
      statistics->link_slot().replace(stats);
      *sampler = RttSampler::start(executor, std::move(slot), statistics);
    };
    return options;
  }
  void stop() const {
    if (*sampler) (*sampler)->stop();
  }
};

// The window's recipe: its sink into the frame map, the Join's choices of this window,
// the live audio, the attempt's queues and link statistics, the host's pointer and
// monitors for the window, and the clipboard.
media::SessionRecipe window_recipe(AttemptInputs& inputs, media::AudioParts audio,
                                   media::LinkStatsOptions link, const AttemptSetup& setup) {
  SessionHandles& handles = inputs.handles;
  auto recipe = viewer_recipe(
      media::window_frame_sink(handles.frame_map, handles.statistics),
      session_options(viewer_prefs(), window_view(inputs, setup.gpu_ten_bit)), setup.settings);
  recipe.arrivals = handles.arrivals;
  recipe.audio = std::move(audio);
  recipe.input.emplace(std::move(inputs.input));
  recipe.commands.emplace(std::move(inputs.commands));
  if (setup.clipboard) recipe.clipboard = setup.clipboard();
  recipe.link = std::move(link);
  recipe.cursor = host_cursor_sink(handles.host_cursor);
  recipe.host_layout = handles.host_monitors;
  return recipe;
}

asio::awaitable<Result<media::SessionEnd>> run_media(protocol::SessionGrant grant,
                                                     media::SessionRecipe recipe,
                                                     session::ConnectEnvironment environment) {
  auto running =
      media::open_and_run_session(std::move(grant), std::move(recipe), std::move(environment));
  auto report = co_await std::move(running);
  if (!report.ok()) co_return std::move(report).error();
  co_return report->end;
}

// What co_spawn can hand back: its result must have an empty state.
asio::awaitable<std::optional<Result<media::SessionEnd>>> held(
    asio::awaitable<Result<media::SessionEnd>> media) {
  co_return co_await std::move(media);
}

}  // namespace

asio::awaitable<Result<media::SessionEnd>> run_session_once(AttemptInputs& inputs,
                                                            AttemptSetup setup) {
  std::optional<protocol::SessionGrant> grant;
  if (const auto* ticket = std::get_if<TicketLaunch>(&inputs.launch.value)) {
    grant = ticket->grant;
  } else {
    auto granting = broker_grant(std::get<BrokerLaunch>(inputs.launch.value), inputs);
    auto granted = co_await std::move(granting);
    if (!granted.ok()) co_return std::move(granted).error();
    grant = std::move(granted).value();
  }
  load_viewer_prefs(grant->host.value);
  TAVREN_LOG_INFO(log::kClientTarget, "session granted; opening media",
                  {{"session", grant->session.value},
                   {"host", grant->host.value},
                   {"relay", protocol::routes_via_relay(*grant)},
                   {"attempt", inputs.attempt},
                   {"max_fps", viewer_prefs().max_fps()}});
  inputs.handles.status.replace(Connected{});
  auto [audio, volume] = build_media_parts(setup.settings.playback);
  inputs.handles.volume.replace(std::move(volume));

  AttemptLink link;
  // The connection and every lane on it belong to one strand, whatever threads the
  // network runtime runs.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto recipe = window_recipe(inputs, std::move(audio),
                              link.options(strand, inputs.handles.statistics), setup);
  auto media = run_media(*grant, std::move(recipe), setup.environment);
  auto running = asio::co_spawn(strand, held(std::move(media)), asio::use_awaitable);
  auto ended = std::move(*co_await std::move(running));
  link.stop();
  co_return std::move(ended).context(std::string(kMediaContext));
}

SessionAttempt session_attempt(AttemptSetup setup) {
  return
      [setup = std::move(setup)](AttemptInputs& inputs) { return run_session_once(inputs, setup); };
}

}  // namespace tavren::client
