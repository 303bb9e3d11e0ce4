#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include <fmt/format.h>

#include "client/overlay_lines.hpp"
#include "client/present/overlay_wrap.hpp"
#include "client/window/app/host_cursor.hpp"
#include "client/window/app/key_routing.hpp"
#include "client/window/app/main_window_title.hpp"
#include "client/window/app/session_access.hpp"
#include "client/window/app/viewer_actions.hpp"
#include "client/window/app/viewer_handlers.hpp"
#include "env/log.hpp"

namespace tavren::client {
namespace {

std::optional<media::DecodedFrame> next_frame(ViewerApp& app) {
  if (DemoSource* demo = app.demo()) return next_demo_frame(*demo);
  if (!app.session()) return std::nullopt;
  return take_pending_frame(*app.session()->frame_map, 0);
}

// The present stage of the statistics: from the present's start until its frame is on
// screen, which may be after events that came while the GPU drew it.
void store_present_time(ViewerApp& app, TimePoint started) {
  if (!app.session() || !app.presenter()) return;
  app.presenter()->after_shown(
      [statistics = app.session()->statistics, clock = app.clock(), started] {
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(clock() - started);
        statistics->set_last_present_us(
            uint32_t(std::clamp<int64_t>(took.count(), 0, std::numeric_limits<uint32_t>::max())));
      });
}

// The time from the new picture's packet read to its being on screen.
void note_shown(ViewerApp& app) {
  if (!app.session()) return;
  const uint64_t pts =
      std::visit([](const auto& shown) { return shown.pts_ms; }, *app.picture().last());
  auto shown = [arrivals = app.session()->arrivals, clock = app.clock(), pts] {
    arrivals->note_shown(0, pts, clock());
  };
  if (app.presenter()) {
    app.presenter()->after_shown(std::move(shown));
  } else {
    shown();
  }
}

// A new picture: shown with the overlay, counted for the title, the diagnostics and the
// statistics. Whether the loop goes on.
bool present_new_frame(ViewerApp& app, WindowLibrary& loop, media::DecodedFrame frame,
                       const ExtraDrawing& pass) {
  const media::DecodedFrame& shown_frame = app.picture().show(std::move(frame));
  const std::vector<std::string> lines = app.overlay().main_lines(app.now());
  if (app.presenter()) {
    const TimePoint started = app.now();
    if (Status shown = app.presenter()->present_frame(shown_frame, lines, pass); !shown.ok()) {
      log::error(log::kClientTarget, "present failed: " + shown.error().full());
      loop.exit();
      return false;
    }
    // The present stage of the latency line: timed only under the status line, it read 0
    // all the while pictures came.
    store_present_time(app, started);
  }
  note_shown(app);
  app.title_stats().presents().count(app.now());
  if (StatisticsSampler* sampler = app.title_stats().sampler()) sampler->count_present();
  return true;
}

// A line of the session's status, in as many lines as the main window's width takes: the
// overlay is drawn at its own size and cut at the window's edge.
void append_wrapped(std::vector<std::string>& lines, const std::string& text,
                    const ViewerApp& app) {
  const uint32_t width = app.main_window() ? app.main_window()->inner_size().width : 0;
  if (width == 0) {
    lines.push_back(text);
    return;
  }
  // A window too narrow for a few words keeps lines of a few words, cut at its edge.
  constexpr std::size_t kFewestColumns = 24;
  for (std::string& line :
       wrap_overlay_text(text, std::max(overlay_columns(width), kFewestColumns)))
    lines.push_back(std::move(line));
}

// The picture frozen under the status line; a failure is tried again at the next redraw.
void present_status(ViewerApp& app, const std::optional<SessionStatusView>& status,
                    const ExtraDrawing& pass) {
  std::vector<std::string> lines = app.overlay().main_lines(app.now());
  if (status) {
    append_wrapped(lines, fmt::format("{} SESSION {}", spinner_glyph(app.now()), status->status),
                   app);
    if (status->failure) append_wrapped(lines, *status->failure, app);
  }
  if (!app.presenter()) return;
  if (!app.picture().last()) {
    const media::CpuFrame& black =
        app.picture().placeholder(app.initial_width(), app.initial_height());
    (void)app.presenter()->present_frame(media::DecodedFrame(black), lines, pass);
    return;
  }
  const TimePoint started = app.now();
  (void)app.presenter()->present_frame(*app.picture().last(), lines, pass);
  store_present_time(app, started);
}

// The full-screen menu's part of this redraw while it is shown: laid out now, for the window's
// inner size at the start of the redraw, and drawn into the frame over the video.
ExtraDrawing flyout_pass(ViewerApp& app, PhysicalSize inner) {
  FlyoutMenu* menu = app.flyout().menu();
  if (menu == nullptr || !app.flyout().has_pointer()) return {};
  const double seconds = app.flyout().start_pass(app.now());
  menu->lay_out(inner, app.prefs(), playback_volume_handle(app), seconds);
  return [menu](const DrawTarget& target) { menu->paint(target); };
}

// The menu's choice, once the frame is shown; leaving full screen takes the menu with it.
void run_pending_flyout_command(ViewerApp& app) {
  FlyoutMenu* menu = app.flyout().menu();
  if (menu == nullptr) return;
  if (const auto command = menu->take_command()) run_flyout_command(app, *command);
}

int32_t percent_of(float scale) {
  const double percent = double(scale) * 100.0;
  if (std::isnan(percent)) return 0;
  return int32_t(std::clamp(percent, double(std::numeric_limits<int32_t>::min()),
                            double(std::numeric_limits<int32_t>::max())));
}

void warn_about_scaling(TitleAndStatistics& stats, const Presenter& presenter) {
  const float scale = presenter.video_scale();
  if (!(std::fabs(scale - 1.0f) > 0.02f)) return;
  const auto [video_width, video_height] = presenter.video_size();
  if (!stats.note_scale(std::tuple{video_width, video_height, percent_of(scale)})) return;
  const PixelRect shown = presenter.video_rect();
  log::info(log::kClientTarget,
            "client: frame is being scaled \u2014 text is interpolated, not rendered; matching "
            "the host resolution is the fix",
            {{"host", fmt::format("{}x{}", video_width, video_height)},
             {"shown", fmt::format("{}x{}", shown.width, shown.height)},
             {"scale", fmt::format("{:.2f}x", scale)}});
}

std::string ms_text(uint32_t us) {
  return fmt::format("{:.1f}", double(us) / 1000.0);
}
std::string estimated_ms_text(uint32_t us) {
  return fmt::format("~{:.1f}", double(us) / 1000.0);
}

void log_latency(const LatencySummary& summary) {
  log::info(log::kClientTarget,
            "client latency: capture-to-present per stage (p50; ~ = includes the RTT/2 estimate)",
            {{"cap_ms", ms_text(summary.of(Stage::Capture))},
             {"enc_ms", ms_text(summary.of(Stage::Encode))},
             {"sendq_ms", ms_text(summary.of(Stage::SendQueue))},
             {"net_ms", estimated_ms_text(summary.of(Stage::HalfRoundTrip))},
             {"recvq_ms", ms_text(summary.of(Stage::Receive))},
             {"dec_ms", ms_text(summary.of(Stage::Decode))},
             {"pre_ms", ms_text(summary.of(Stage::Present))},
             {"total_ms", estimated_ms_text(summary.of(Stage::Total))},
             {"p95_ms", estimated_ms_text(summary.total_p95)}});
}

// The middle and the 95th percentile of what this viewer adds, from a frame's packet read to
// its picture shown.
void log_read_to_shown(const media::FrameArrivals& arrivals) {
  const std::vector<uint32_t> samples = arrivals.samples_us();
  if (samples.empty()) return;
  log::debug(log::kClientTarget, "client latency: from a packet read to its picture shown",
             {{"p50_ms", ms_text(sample_percentile(samples, 0.5))},
              {"p95_ms", ms_text(sample_percentile(samples, 0.95))},
              {"frames", samples.size()}});
}

// Once a second: the overlay's statistics, the scaling warning and the latency lines.
void refresh_statistics(ViewerApp& app) {
  StatisticsSampler* sampler = app.title_stats().sampler();
  if (sampler == nullptr || !app.session()) return;
  const auto sample = sample_statistics(*sampler, app.now());
  if (!sample) return;
  const LatencySummary summary = summarize_latency(*app.session()->statistics);
  app.overlay().set_stats_lines(statistics_lines(*sample, summary));
  if (app.presenter()) warn_about_scaling(app.title_stats(), *app.presenter());
  log_latency(summary);
  log_read_to_shown(*app.session()->arrivals);
}

}  // namespace

void redraw_main_window(ViewerApp& app, WindowLibrary& loop) {
  sync_menu_marks(app);
  apply_host_cursor(app, loop);
  const std::optional<SessionStatusView> status = session_status_view(app);
  const PhysicalSize inner = app.main_window() ? app.main_window()->inner_size() : PhysicalSize{};
  // The window system may report a full screen's size a good while after the window has it.
  if (app.presenter() && inner.width != 0 && inner.height != 0 &&
      app.presenter()->surface_size() != std::pair{inner.width, inner.height}) {
    if (!main_window_resized(app, loop, inner)) return;
  }
  const ExtraDrawing pass = flyout_pass(app, inner);
  bool presented = false;
  if (auto frame = next_frame(app)) {
    if (!present_new_frame(app, loop, std::move(*frame), pass)) return;
    presented = true;
  } else if (status || (app.flyout().menu() && app.flyout().menu()->needs_paint(bool(pass)))) {
    // The menu shows, changes or goes while the picture stands still: the picture again.
    present_status(app, status, pass);
    presented = true;
  }
  if (presented && app.flyout().menu() && !pass) app.flyout().menu()->painted_hidden();
  // The bar stands for a native one, which repaints itself whether or not a picture came.
  if (!presented && app.presenter()) app.presenter()->repaint_chrome(pass);
  run_pending_flyout_command(app);
  check_host_display_change(app.overlay(), app.session(), app.now());
  forward_captured_keys(app.keys(), app.session());
  if (app.title_stats().title_due(app.now())) refresh_window_title(app, status);
  refresh_statistics(app);
}

}  // namespace tavren::client
