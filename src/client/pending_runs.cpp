#include "client/pending_runs.hpp"

#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "client/capture/capture_run.hpp"
#include "client/env_overrides.hpp"
#include "client/session/session_runner.hpp"
#include "client/viewer_process_end.hpp"

namespace tavren::client {

namespace {

// Until the viewer's window is in this build, its loop ends before a window exists, so no
// network thread starts and the run returns the sentence.
WindowLoop window_not_in_this_build(std::string sentence) {
  return [sentence = std::move(sentence)](ViewerWindowSetup) -> Status { return Error(sentence); };
}

// A live run: the window's media settings, no clipboard backend yet, and the deliberate end
// of the process while the network thread may still run.
ViewerRun live_viewer_run(WindowLoop window) {
  ViewerRun run;
  run.window = std::move(window);
  run.network = real_network_side(read_window_media_settings(process_setting_reader()), {});
  run.end_process = end_viewer_process;
  return run;
}

}  // namespace

Status connect_with_broker(const protocol::SocketAddress& broker, std::string tenant,
                           std::string credential, std::string desktop, uint32_t width,
                           uint32_t height) {
  return connect_with_broker(
      broker, std::move(tenant), std::move(credential), std::move(desktop), width, height,
      live_viewer_run(window_not_in_this_build(
          "sessions from a development broker are not available in this build yet.")));
}

namespace {

// The capture's own runtime: two threads, because the media session's end joins its decode
// thread from one of them.
constexpr int kCaptureThreads = 2;

asio::awaitable<std::optional<Status>> capture_wrapped(CaptureRequest request) {
  auto running = capture_run(std::move(request), real_capture_services());
  co_return co_await std::move(running);
}

// The capture prints a failure as one "Error:" line holding the whole chain, which the
// people and scripts that run it read; the chain keeps its causes up to here.
Status on_one_line(Status status) {
  if (status.ok() || status.error().causes().empty()) return status;
  return Error(status.error().full());
}

}  // namespace

Status capture_with_broker(const protocol::SocketAddress& broker, std::string tenant,
                           std::string credential, std::string desktop,
                           const std::filesystem::path& output, const MediaSettings& media) {
  asio::io_context io(kCaptureThreads);
  auto work = asio::make_work_guard(io);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCaptureThreads; ++i)
    threads.emplace_back([&io] { io.run(); });
  CaptureRequest request{
      {broker, std::move(tenant), std::move(credential), std::move(desktop)}, output, media};
  auto done = asio::co_spawn(io, capture_wrapped(std::move(request)), asio::use_future);
  std::optional<Status> result = done.get();
  work.reset();
  io.stop();
  for (auto& thread : threads)
    thread.join();
  return on_one_line(std::move(*result));
}

Status run_session_from_ticket(SessionLaunch launch, std::optional<std::string> desktop_name,
                               uint32_t width, uint32_t height) {
  return run_session_from_ticket(
      std::move(launch), std::move(desktop_name), width, height,
      live_viewer_run(window_not_in_this_build(
          "The ticket is valid, but this build cannot run sessions yet, so nothing was opened.")));
}

}  // namespace tavren::client
