/*
 * Carries out one attempt at a session: it gets a grant, from the ticket or from the broker, loads
 * the preferences for the granted host, opens the media path and runs the media session to its
 * end. The attempt's inputs connect it with the driver and the window: the broker channel, status
 * and volume go out through them, while input and commands are moved in. Errors are returned with
 * a context that names the stage that failed.
 */
#include "client/session_attempt.hpp"

#include <utility>
#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "brokerd/broker_client.hpp"
#include "client/codec_preference.hpp"
#include "client/decodable_codecs.hpp"
#include "client/live_media_parts.hpp"
#include "client/remembered_prefs.hpp"
#include "client/rtt_sampler.hpp"
#include "client/session_explanations.hpp"
#include "client/viewer_prefs.hpp"
#include "env/log.hpp"
#include "env/log_targets.hpp"
#include "media/session/run_media_session.hpp"
#include "protocol/control/establishment_errors.hpp"

namespace tavren::client {
namespace {

constexpr std::string_view kBrokerContext = "broker connect/auth failed";
constexpr std::string_view kMediaContext = "media session ended";

// The grant of a broker launch; the broker connection goes to the driver's slot.
asio::awaitable<Result<protocol::SessionGrant>> broker_grant(const BrokerLaunch& launch,
                                                             AttemptInputs& inputs) {
  protocol::TenantId tenant(launch.tenant);
  std::string credential = launch.credential;
  auto connecting =
      brokerd::broker_connect(launch.broker_addr, std::move(tenant), std::move(credential));
  auto connected = co_await std::move(connecting);
  if (!connected.ok()) {
    Error error = std::move(connected).error();
    // A refusal by the broker keeps its own wording under the plain context. Every other failure
    // goes through the classification for untrusted authorities, with the same context.
    if (error.is<protocol::BrokerRefused>()) {
      co_return std::move(error).context(std::string(kBrokerContext));
    }
    co_return classify_untrusted_authority(kBrokerContext, std::move(error));
  }
  brokerd::BrokerChannel channel = std::move(connected).value();
  protocol::DesktopId desktop(launch.desktop);
  auto requesting = brokerd::request_session(channel, std::move(desktop));
  TAVREN_CO_ASSIGN_OR_RETURN(protocol::SessionGrant grant, co_await std::move(requesting),
                             "session request failed");
  inputs.broker_slot.reset();
  // The channel is handed over only after the grant has arrived. If the request fails, it ends
  // with this coroutine and the slot is left as it was.
  inputs.broker_slot.emplace(std::move(channel));
  co_return std::move(grant);
}

// Serves the log line alone, so a grant with another kind of handoff simply counts as not relayed.
bool via_relay(const protocol::SessionGrant& grant) {
  const auto* native = std::get_if<protocol::NativeHandoff>(&grant.handoff.value);
  return native != nullptr && native->via_relay;
}

// Reads the preferences at the moment of the attempt, so a reconnection sends the values then in
// force. The client size stays unset until a render target has been stored.
media::SessionOptions join_options(const ViewerPrefs& prefs, const AttemptInputs& inputs) {
  media::SessionOptions options;
  options.display_size = protocol::PixelSize{inputs.display.width, inputs.display.height};
  if (const auto target = inputs.handles.render_target.load()) options.client_size = *target;
  options.max_fps = prefs.max_fps();
  // No presenter has judged the GPU's 10-bit output yet, so the capability reads false.
  options.ten_bit = false;
  options.max_monitors = prefs.max_monitors();
  options.reduce_color = prefs.is_on(Pref::ReduceColor);
  options.full_resolution = prefs.is_on(Pref::FullResolution);
  return options;
}

// The attempt's link statistics, published for the overlay, with a round-trip sampler
// started once the session names its connection.
struct AttemptLink {
  // One object for the whole attempt: attach() passes it on for reuse and the observer publishes
  // the same one, so the overlay reads the numbers that the session writes.
  std::shared_ptr<media::LinkStats> stats = std::make_shared<media::LinkStats>();
  // Two levels of pointer: the outer one is shared with the observer, which fills in the inner one
  // later, so stop() finds a sampler that did not exist when attach() returned. Until then the
  // inner pointer is null.
  std::shared_ptr<std::shared_ptr<RttSampler>> sampler =
      std::make_shared<std::shared_ptr<RttSampler>>();

  media::LinkStatsHandle attach(const asio::any_io_executor& executor,
                                const std::shared_ptr<media::StatisticsRings>& statistics,
                                std::shared_ptr<quic::Connection> connection) {
    media::LinkStatsOptions options;
    options.reuse = stats;
    // Captures copies of the shared pointers and not `this`, so the observer does not depend on
    // where the AttemptLink lives.
    options.observer = [executor, statistics, stats = stats,
                        sampler = sampler](std::shared_ptr<media::ConnectionSlot> slot) {
      statistics->link_slot().replace(stats);
      *sampler = RttSampler::start(executor, std::move(slot), statistics);
    };
    return media::attach_connection_stats(options, std::move(connection));
  }
  void stop() const {
    // An attempt may fail before a sampler was started, and then there is nothing to stop.
    if (*sampler) (*sampler)->stop();
  }
};

// Takes its arguments by reference across suspensions, so the caller must keep them alive until it
// ends; run_session_once does so by awaiting it.
asio::awaitable<Result<media::SessionEnd>> run_media(const protocol::SessionGrant& grant,
                                                     AttemptInputs& inputs, media::AudioParts audio,
                                                     const session::ConnectEnvironment& environment,
                                                     AttemptLink& link,
                                                     const ClipboardSource& clipboard) {
  auto opening = session::open_media_path(grant, environment);
  auto path = co_await std::move(opening);
  if (!path.ok()) co_return std::move(path).error();
  // Needs a native handoff: std::get throws for another kind.
  const auto& native = std::get<protocol::NativeHandoff>(grant.handoff.value);
  const auto executor = co_await asio::this_coro::executor;

  media::MediaSessionStart start;
  // Must come before the next line, which moves the path and its connection away.
  start.link_stats = link.attach(executor, inputs.handles.statistics, path->connection);
  start.path = std::move(path).value();
  start.session = grant.session;
  start.media_token = native.media_token;
  start.options = join_options(viewer_prefs(), inputs);
  start.codecs = codec_from_env();
  start.audio = std::move(audio);
  // Input and commands are moved out, so these inputs serve one media session; another attempt
  // needs fresh queues.
  start.input = std::move(inputs.input);
  start.commands = std::move(inputs.commands);
  // An empty source is allowed and leaves the session without a clipboard.
  if (clipboard) start.clipboard = clipboard();
  start.host_layout = std::make_shared<media::HostLayoutCell>();
  start.frame_sink = media::window_frame_sink(inputs.handles.frame_map, inputs.handles.statistics);
  start.platform_decoders = platform_video_decoders();
  auto running = media::run_media_session(std::move(start));
  auto report = co_await std::move(running);
  if (!report.ok()) co_return std::move(report).error();
  co_return report->end;
}

// What co_spawn can hand back: its result must have an empty state.
asio::awaitable<std::optional<Result<media::SessionEnd>>> held(
    asio::awaitable<Result<media::SessionEnd>> media) {
  // The optional returned here always holds a value; the empty state exists only for co_spawn.
  co_return co_await std::move(media);
}

}  // namespace

asio::awaitable<Result<media::SessionEnd>> run_session_once(AttemptInputs& inputs,
                                                            session::ConnectEnvironment environment,
                                                            ClipboardSource clipboard) {
  std::optional<protocol::SessionGrant> grant;
  // A ticket already carries its grant, so the broker is not contacted and the driver's slot stays
  // untouched.
  if (const auto* ticket = std::get_if<TicketLaunch>(&inputs.launch.value)) {
    grant = ticket->grant;
  } else {
    auto granting = broker_grant(std::get<BrokerLaunch>(inputs.launch.value), inputs);
    auto granted = co_await std::move(granting);
    if (!granted.ok()) co_return std::move(granted).error();
    grant = std::move(granted).value();
  }
  // The preferences are kept by host, so they can be loaded only once the grant names it. The log
  // line below and join_options both read them, which is why this comes first.
  load_viewer_prefs(grant->host.value);
  TAVREN_LOG_INFO(log::kClientTarget, "session granted; opening media",
                  {{"session", grant->session.value},
                   {"host", grant->host.value},
                   {"relay", via_relay(*grant)},
                   {"attempt", inputs.attempt},
                   {"max_fps", viewer_prefs().max_fps()}});
  inputs.handles.status.set(Connected{});
  // The two halves part here: the audio goes into the media session, the volume control to the
  // window's handles.
  auto [audio, volume] = build_media_parts();
  inputs.handles.volume.set(std::move(volume));

  AttemptLink link;
  // The connection and every lane on it belong to one strand, whatever threads the
  // network runtime runs.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  // An asio awaitable does not start until it is awaited or spawned, so none of run_media runs
  // outside the strand.
  auto media = run_media(*grant, inputs, std::move(audio), environment, link, clipboard);
  auto running = asio::co_spawn(strand, held(std::move(media)), asio::use_awaitable);
  // The dereference relies on held() always giving a value; an exception from the media session is
  // rethrown by the co_await instead.
  auto ended = std::move(*co_await std::move(running));
  // Reached after a failed result as well as a good one, since both come back as values; the
  // sampler must not outlast the attempt.
  link.stop();
  co_return std::move(ended).context(std::string(kMediaContext));
}

SessionAttempt session_attempt(ClipboardSource clipboard) {
  return [clipboard = std::move(clipboard)](AttemptInputs& inputs) {
    // The source is copied into the coroutine's own parameter, so a running attempt does not
    // depend on this lambda staying alive. `inputs` is passed by reference and must outlive the
    // attempt.
    return run_session_once(inputs, {}, clipboard);
  };
}

}  // namespace tavren::client
