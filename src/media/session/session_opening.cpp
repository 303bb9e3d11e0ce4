/*
 * Builds the Join from the ticket, the recipe and the path, sends it, and sorts the host's first
 * reply into an acceptance or an error. The remaining functions turn what the host reported or
 * granted into log lines and change no session state. Nothing is kept between calls: build_join's
 * result goes to exchange_opening, and the caller passes the accepted values on to the logging
 * functions.
 */
#include "media/session/session_opening.hpp"

#include <algorithm>

#include "build_info/build_info.hpp"
#include "env/log.hpp"
#include "env/log_targets.hpp"
#include "protocol/frame.hpp"
#include "protocol/media/media_diagnostic.hpp"
#include "session/host_messages.hpp"

namespace tavren::media {

namespace builds = tavren::build_info;

protocol::Join build_join(const JoinTicket& ticket, const SessionRecipe& recipe,
                          const session::MediaPath& path, bool datagrams) {
  const SessionOptions& options = recipe.options;
  protocol::Join join;
  join.build = builds::build_tag(builds::build_info());
  join.session = ticket.session;
  join.media_token = ticket.media_token;
  // Both sizes and the frame rate limit are optional and are copied as they are, so a choice the
  // caller left out stays absent in the Join.
  join.requested_size = options.display_size;
  join.window_size = options.client_size;
  join.max_fps = options.max_fps;
  join.ten_bit = options.ten_bit;
  join.max_monitors = options.max_monitors;
  join.reduce_color = options.reduce_color;
  join.codecs = recipe.codecs;
  join.datagrams = datagrams;
  join.reserved_limit = options.reserved_cap;
  join.reserved_flag = options.reserved_flag;
  join.candidates = path.direct.candidates;
  // Without a NAT check result the mapping keeps the Join's default, and the candidates are still
  // sent.
  if (path.nat_check) join.mapping = path.nat_check->mapping;
  join.full_resolution = options.full_resolution;
  return join;
}

asio::awaitable<Result<Accepted>> exchange_opening(quic::Stream& stream,
                                                   const protocol::Join& join) {
  const protocol::ClientToMediaHost opening{join};
  // A failed send returns its error here, so no reply is awaited for a Join that did not go out.
  TAVREN_CO_RETURN_IF_ERROR(co_await session::send_framed_message(stream, opening));
  TAVREN_CO_ASSIGN_OR_RETURN(
      auto reply, co_await session::read_host_message(stream, protocol::kMediaStreamFrameBound));
  // The reply is local to this coroutine, so its payload can be moved out instead of copied.
  if (auto* accepted = std::get_if<Accepted>(&reply.message)) co_return std::move(*accepted);
  if (const auto* error = std::get_if<protocol::MediaHostToClient::Error>(&reply.message)) {
    co_return Error("media rejected: " + error->text);
  }
  // Any other message ends the opening rather than being skipped, so the host's answer has to be
  // the first message on the stream.
  co_return Error("unexpected media reply: " + protocol::diagnostic_text(reply));
}

void log_host_build(std::string_view host_build) {
  // The peer's details are dereferenced only for Same and Different; Unknown logs the raw text
  // instead. A mismatch is only reported, and the session goes on.
  const builds::BuildMatch match = builds::compare_peer_build(host_build);
  switch (match.kind) {
    case builds::BuildMatch::Kind::Same:
      TAVREN_LOG_DEBUG(log::kMediaPipelineTarget, "session: host build matches",
                       {{"host", builds::describe_peer_build(*match.peer)}});
      return;
    case builds::BuildMatch::Kind::Different:
      TAVREN_LOG_WARN(log::kMediaPipelineTarget,
                      "session: host and client are different builds -- usually harmless "
                      "between releases, and the first thing to rule out if this session "
                      "behaves oddly",
                      {{"host", builds::describe_peer_build(*match.peer)},
                       {"client", builds::describe_build(builds::build_info())}});
      return;
    case builds::BuildMatch::Kind::Unknown:
      TAVREN_LOG_INFO(log::kMediaPipelineTarget, "session: the host did not identify its build",
                      {{"raw", std::string(host_build)}});
      return;
  }
}

void log_host_layout(const std::vector<protocol::MonitorInfo>& monitors) {
  std::vector<log::Field> fields{{"count", monitors.size()}};
  if (!monitors.empty()) {
    // The bounds start at the opposite extremes, so the first monitor sets all four. For 1920x1080
    // at (0, 0) and 1280x1024 at (-1280, 0), the result is (-1280, 0, 1920, 1080). Right and
    // bottom lie one past the last pixel.
    int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    for (const auto& m : monitors) {
      left = std::min<int64_t>(left, m.origin_x);
      top = std::min<int64_t>(top, m.origin_y);
      // Widened before the addition, so that an origin near the 32-bit limit plus a width does not
      // overflow.
      right = std::max<int64_t>(right, int64_t{m.origin_x} + m.width);
      bottom = std::max<int64_t>(bottom, int64_t{m.origin_y} + m.height);
    }
    // Added only when there is a monitor; an empty list would otherwise print the starting
    // extremes as a desktop.
    fields.emplace_back("virtual_desktop",
                        fmt::format("({}, {}, {}, {})", left, top, right, bottom));
  }
  fields.emplace_back("monitors", protocol::diagnostic_text(monitors));
  TAVREN_LOG_INFO(log::kMediaPipelineTarget, "session: the host's monitor layout",
                  std::move(fields));
  if (monitors.empty()) {
    TAVREN_LOG_WARN(log::kMediaPipelineTarget,
                    "session: the host advertised NO monitors -- input mapping will have no "
                    "virtual desktop to resolve against once it depends on this");
  }
}

// Reports the two counts only, such as 3 listed and 1 admitted; the caller does the limiting.
void log_refused_screens(size_t listed, size_t admitted) {
  TAVREN_LOG_WARN(log::kMediaPipelineTarget,
                  "session: the host listed more screens than this viewer asked for; only the "
                  "first are shown, and the others' frames are dropped",
                  {{"listed", listed}, {"admitted", admitted}});
}

void log_ten_bit(bool requested, bool granted) {
  // The grant is tested first, so it is logged even if 10-bit was not requested. Neither requested
  // nor granted logs nothing.
  if (granted) {
    TAVREN_LOG_INFO(log::kMediaPipelineTarget, "video: 10-bit (HEVC Main10) granted by the host");
  } else if (requested) {
    TAVREN_LOG_WARN(log::kMediaPipelineTarget,
                    "video: 10-bit was requested and the host refused it -- this session is "
                    "8-bit. The host's log says why (usually SUPPORT_10BIT_ENCODE=0, or a codec "
                    "other than HEVC was negotiated).");
  }
}

// The log line is the whole effect, and it goes to the file transfer target rather than the media
// pipeline's.
void set_file_transfer_permission(protocol::AccessMode mode) {
  TAVREN_LOG_INFO(log::kFileTransferTarget, "file transfer permission from host",
                  {{"mode", protocol::diagnostic_text(mode)}});
}

}  // namespace tavren::media
