#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/session/network_thread.hpp"
#include "client/session/session_handles.hpp"
#include "client/session/session_launch.hpp"
#include "platform/error.hpp"
#include "protocol/net_address.hpp"

namespace tavren::client {

// What the runner hands the window loop. The window keeps the handles for its redraws and
// its input, calls the starter once its first window and presenter exist, and lets go of
// all of it when its loop ends.
struct ViewerWindowSetup {
  std::string title;
  uint32_t width = 0;  // the main window's initial inner size, in logical pixels
  uint32_t height = 0;
  std::shared_ptr<SessionHandles> handles;
  NetworkStarter start_network;
};

// Creates the event loop and the viewer's windows and runs them on this thread until they
// are gone: an error when the loop could not be created or failed while it ran.
using WindowLoop = std::function<Status(ViewerWindowSetup setup)>;

inline constexpr std::chrono::seconds kNetworkWait{3};

// How one viewer run goes, besides its launch.
struct ViewerRun {
  WindowLoop window;
  NetworkSide network;
  // How long a closed window waits for the network thread.
  std::chrono::milliseconds network_wait = kNetworkWait;
  // Called instead of returning while the network thread may still run, with what the run
  // would return: the process must end there, as nothing may be torn down under that
  // thread. A test records the call and the run then returns.
  std::function<void(const Status& result)> end_process;
};

// One viewer session to its end: the shared handles, the window loop on this thread with
// the network thread it starts, then at most `network_wait` for that thread once the
// window has closed. Success when the loop ended normally.
Status run_viewer_session(SessionLaunch launch, std::optional<std::string> desktop_name,
                          uint32_t width, uint32_t height, ViewerRun run);

// A session from a development broker, titled with `desktop`.
Status connect_with_broker(const protocol::SocketAddress& broker, std::string tenant,
                           std::string credential, std::string desktop, uint32_t width,
                           uint32_t height, ViewerRun run);

// A session from a verified ticket, titled with its desktop name unless that is blank.
Status run_session_from_ticket(SessionLaunch launch, std::optional<std::string> desktop_name,
                               uint32_t width, uint32_t height, ViewerRun run);

}  // namespace tavren::client
