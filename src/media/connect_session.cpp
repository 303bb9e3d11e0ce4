/*
 * Turns a capture request into a running media session. The media path is opened first, and its
 * failure ends the call before anything is moved out of the inputs. Then the start record is
 * filled from the grant, the choices and the inputs, and the session runs to its end, leaving the
 * decoded frame count as the summary.
 */
#include "media/connect_session.hpp"

#include <utility>
#include <variant>

#include "media/decode/capture_frame_sink.hpp"
#include "media/session/run_media_session.hpp"

namespace tavren::media {
namespace {

SessionOptions capture_options(const CaptureChoices& choices) {
  SessionOptions options;
  options.max_monitors = choices.screens;
  options.ten_bit = choices.ten_bit;
  options.reduce_color = choices.reduce_color;
  options.full_resolution = choices.full_resolution;
  return options;
}

// Everything that packets decoded cleanly counts.
uint64_t packets_ok(const SessionReport& report) {
  return report.counters.frames_decoded;
}

}  // namespace

asio::awaitable<Result<CaptureSummary>> connect_session(CaptureSessionInputs& inputs,
                                                        session::ConnectEnvironment environment) {
  auto opening = session::open_media_path(inputs.grant, environment);
  auto path = co_await std::move(opening);
  if (!path.ok()) co_return std::move(path).error();
  // open_media_path refuses every handoff but a native one.
  const auto& native = std::get<protocol::NativeHandoff>(inputs.grant.handoff.value);

  MediaSessionStart start;
  start.path = std::move(path).value();
  // Has to come before `start` is moved into the session, since it reads the endpoint and
  // connection from there.
  inputs.cutoff->watch(start.path.endpoint, start.path.connection);
  start.session = inputs.grant.session;
  start.media_token = native.media_token;
  start.options = capture_options(inputs.choices);
  start.codecs = inputs.codecs;
  // The audio parts, input and clipboard are moved out, so the same inputs cannot start a second
  // session.
  start.audio = std::move(inputs.parts);
  start.input = std::move(inputs.input);
  start.clipboard = std::move(inputs.clipboard);
  start.host_layout = std::make_shared<HostLayoutCell>();
  start.frame_sink = capture_frame_sink(inputs.target);
  start.platform_decoders = inputs.platform_decoders;
  auto running = run_media_session(std::move(start));
  auto report = co_await std::move(running);
  if (!report.ok()) co_return std::move(report).error();
  co_return CaptureSummary{packets_ok(*report)};
}

}  // namespace tavren::media
