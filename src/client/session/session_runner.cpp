/*
 * Runs the window and the network side of one viewer and brings both to an end. The two share a
 * SessionHandles and a done channel whose sender travels inside the NetworkStarter given to the
 * window. Once the window returns, the input queue is closed, the network side gets a limited time
 * to finish, and the process is ended if it does not.
 */
#include "client/session/session_runner.hpp"

#include <utility>

#include "client/session/window_title.hpp"
#include "env/log.hpp"
#include "env/log_targets.hpp"

namespace tavren::client {
namespace {

// Whether the network thread ended within `limit`; true at once when it never started.
bool network_ended_within(NetworkDone::Receiver& done, std::chrono::milliseconds limit) {
  (void)done.receive_for(limit);
  // The result of the wait is ignored because a living sender is what shows that the network side
  // is still at work, however the wait ended.
  return !done.senders_alive();
}

}  // namespace

Status run_viewer_session(SessionLaunch launch, std::optional<std::string> desktop_name,
                          uint32_t width, uint32_t height, ViewerRun run) {
  // Has to be made before `launch` is moved into the starter.
  std::string title = window_title(title_name(launch, desktop_name));
  auto handles = std::make_shared<SessionHandles>();
  auto [done_sender, done] = NetworkDone::make();
  NetworkStarter starter(std::move(launch), handles, std::move(done_sender),
                         std::move(run.network));

  const Status ran =
      run.window(ViewerWindowSetup{std::move(title), width, height, handles, std::move(starter)});
  if (!ran.ok()) {
    // After a window failure there is no waiting: a network side still running ends the process at
    // once.
    if (done.senders_alive()) run.end_process(ran);
    return ran;
  }
  // The input queue's last sender: a running media session sees its input close and ends.
  handles->input_sender.take();
  if (!network_ended_within(done, run.network_wait)) {
    log::info(log::kClientTarget, "session: the network side is still busy; the viewer ends now",
              {{"waited_ms", run.network_wait.count()}});
    run.end_process(ran);
  }
  return ran;
}

Status connect_with_broker(const protocol::SocketAddress& broker, std::string tenant,
                           std::string credential, std::string desktop, uint32_t width,
                           uint32_t height, ViewerRun run) {
  SessionLaunch launch{
      BrokerLaunch{broker, std::move(tenant), std::move(credential), std::move(desktop)}};
  // No separate desktop name is given; title_name receives the launch, which carries the desktop.
  return run_viewer_session(std::move(launch), std::nullopt, width, height, std::move(run));
}

Status run_session_from_ticket(SessionLaunch launch, std::optional<std::string> desktop_name,
                               uint32_t width, uint32_t height, ViewerRun run) {
  return run_viewer_session(std::move(launch), std::move(desktop_name), width, height,
                            std::move(run));
}

}  // namespace tavren::client
