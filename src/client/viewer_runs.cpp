#include "client/viewer_runs.hpp"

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
#include "client/window/app/viewer_window_run.hpp"
#include "client/window/system/main_thread_clipboard.hpp"
#include "client/window/system/system_clipboard_text.hpp"
#include "platform/environment.hpp"

namespace tavren::client {

namespace {

// The viewer's window over the runner's handles. The starter is one-shot and move-only;
// the window's start is a copyable function, so it holds the starter shared.
WindowLoop viewer_window(std::shared_ptr<MainThreadClipboard> clipboard) {
  return [clipboard = std::move(clipboard)](ViewerWindowSetup setup) -> Status {
    ViewerAppSetup app;
    app.title = std::move(setup.title);
    app.width = setup.width;
    app.height = setup.height;
    app.session = std::move(setup.handles);
    auto starter = std::make_shared<NetworkStarter>(std::move(setup.start_network));
    app.start_network = [starter](WindowStart start) { (*starter)(start); };
    app.clipboard = clipboard;
    return run_viewer_window(std::move(app));
  };
}

// Only a debug build can be told that its runtime cannot be built, so that the failure can
// be seen from outside.
void inject_runtime_failure([[maybe_unused]] NetworkSide& side) {
#ifndef NDEBUG
  if (platform::env_text("TAVREN_CLIENT_TEST_NO_RUNTIME")) {
    side.runtime = [](EscapeReport) -> Result<std::unique_ptr<NetworkRuntime>> {
      return Error("the runtime was refused for a test");
    };
  }
#endif
}

// A live run: the window's media settings, the system clipboard through the window's loop,
// and the deliberate end of the process while the network thread may still run.
ViewerRun live_viewer_run() {
  auto clipboard =
      std::make_shared<MainThreadClipboard>(system_clipboard_text, set_system_clipboard_text);
  ViewerRun run;
  run.window = viewer_window(clipboard);
  run.network = real_network_side(read_window_media_settings(process_setting_reader()),
                                  [clipboard] { return session_clipboard(clipboard); });
  inject_runtime_failure(run.network);
  run.end_process = end_viewer_process;
  return run;
}

}  // namespace

Status connect_with_broker(const protocol::SocketAddress& broker, std::string tenant,
                           std::string credential, std::string desktop, uint32_t width,
                           uint32_t height) {
  return connect_with_broker(broker, std::move(tenant), std::move(credential), std::move(desktop),
                             width, height, live_viewer_run());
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
  return std::move(status).error().flatten();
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
  return run_session_from_ticket(std::move(launch), std::move(desktop_name), width, height,
                                 live_viewer_run());
}

}  // namespace tavren::client
