#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "client/session/network_runtime.hpp"
#include "client/session/session_attempt.hpp"
#include "client/session/session_driver.hpp"
#include "client/session/session_handles.hpp"
#include "client/session/session_launch.hpp"
#include "platform/unbounded_queue.hpp"

namespace tavren::client {

// What the window hands the network side once its first window and presenter exist.
struct WindowStart {
  // The monitor the main window lies on, or the window's initial size when that is unknown.
  DisplaySize display;
  // Whether the presenter's GPU showed 10-bit pictures.
  bool gpu_ten_bit = false;
};

// Fires when the network thread ends: nothing is ever sent; its one sender goes with the
// thread (or with a starter that was never called).
using NetworkDone = UnboundedQueue<std::monostate>;

// Starts a detached thread for `body`; throws std::system_error when none can be started.
using ThreadSpawner = std::function<void(std::function<void()> body)>;
void spawn_detached_thread(std::function<void()> body);

// What the network thread runs with besides the launch and the shared handles.
struct NetworkSide {
  // The driver's outside world for the window's facts.
  std::function<DriverServices(const WindowStart& start)> driver;
  RuntimeBuilder runtime = default_network_runtime;
  ThreadSpawner spawn = spawn_detached_thread;
};

// The real attempts and driver services: the window's media settings and clipboard backend.
NetworkSide real_network_side(MediaSettings settings, ClipboardSource clipboard);

// The network thread's body: builds the runtime, runs the driver on it to its end and shuts
// the runtime down. A runtime that cannot be built, or an exception that ends the thread,
// leaves its sentence in `error_slot` and as the status's reason for giving up.
void network_thread_main(SessionLaunch launch, std::shared_ptr<SessionHandles> handles,
                         WindowStart start, NetworkSide side);

// The one-shot start of the network thread that the runner hands the window. The first
// call starts the thread; any later call does nothing. A starter dropped uncalled releases
// the runner's wait at once.
class NetworkStarter {
 public:
  NetworkStarter(SessionLaunch launch, std::shared_ptr<SessionHandles> handles,
                 NetworkDone::Sender done, NetworkSide side);
  NetworkStarter(NetworkStarter&&) noexcept = default;
  NetworkStarter& operator=(NetworkStarter&&) noexcept = default;
  NetworkStarter(const NetworkStarter&) = delete;
  NetworkStarter& operator=(const NetworkStarter&) = delete;
  ~NetworkStarter() = default;

  // Throws a Panic "failed to spawn thread" when no thread can be started.
  void operator()(WindowStart start);
  bool used() const { return pending_ == nullptr; }

 private:
  struct Pending;
  std::shared_ptr<Pending> pending_;
};

}  // namespace tavren::client
