#include "client/pending_runs.hpp"

#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "client/capture_run.hpp"

namespace tavren::client {

Status connect_with_broker(const protocol::SocketAddress&, std::string, std::string, std::string,
                           uint32_t, uint32_t) {
  return Error("sessions from a development broker are not available in this build yet.");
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

Status run_session_from_ticket(SessionLaunch, std::optional<std::string>, uint32_t, uint32_t) {
  return Error(
      "The ticket is valid, but this build cannot run sessions yet, so nothing was opened.");
}

}  // namespace tavren::client
