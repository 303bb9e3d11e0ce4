#include "client/session/network_thread.hpp"

#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "client/panic_report.hpp"
#include "client/session/unexpected_end.hpp"
#include "env/log.hpp"
#include "env/log_targets.hpp"

namespace tavren::client {
namespace {

void log_escape(std::string_view what) {
  log::error(log::kClientTarget, "session: the network thread met an unexpected error",
             {{"error", what}});
}

// An exception nobody caught on the network side: the window shows why the session stopped.
void report_escape(SessionHandles& handles, std::string_view what) {
  log_escape(what);
  handles.error_slot.set(unexpected_end_sentence(what));
}

// The network side is over without a session: the status says so as well as the slot, or
// the window would show "connecting…" for good.
void end_without_session(SessionHandles& handles, const std::string& sentence) {
  handles.status.replace(GaveUp{sentence});
  handles.error_slot.set(sentence);
}

void report_thread_end(SessionHandles& handles, std::string_view what) {
  log_escape(what);
  end_without_session(handles, unexpected_end_sentence(what));
}

// What escaped the session, as text taken on the runtime's thread where it was thrown. The
// exception itself, handed over through the future, would be read on this thread while the
// runtime's thread released it, with nothing between the two that ThreadSanitizer can see.
asio::awaitable<std::optional<std::string>> escaped_error(asio::awaitable<void> session) {
  std::optional<std::string> what;
  try {
    co_await std::move(session);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "an exception of an unknown type";
  }
  co_return what;
}

// Runs the session to its end; what escaped it, if anything.
std::optional<std::string> drive_on_runtime(SessionLaunch launch,
                                            const std::shared_ptr<SessionHandles>& handles,
                                            const WindowStart& start, NetworkSide& side) {
  auto runtime = side.runtime([handles](std::string_view what) { report_escape(*handles, what); });
  if (!runtime.ok()) {
    const std::string sentence =
        "could not build the asynchronous runtime: " + runtime.error().full();
    log::error(log::kClientTarget, "session: " + sentence);
    end_without_session(*handles, sentence);
    return std::nullopt;
  }
  auto driving = asio::co_spawn(
      (*runtime)->executor(),
      escaped_error(drive_session(std::move(launch), handles, start.display, side.driver(start))),
      asio::use_future);
  return driving.get();
}  // the runtime stops and its workers are joined here

}  // namespace

void spawn_detached_thread(std::function<void()> body) {
  std::thread(std::move(body)).detach();
}

NetworkSide real_network_side(MediaSettings settings, ClipboardSource clipboard) {
  NetworkSide side;
  side.driver = [settings, clipboard = std::move(clipboard)](const WindowStart& start) {
    AttemptSetup setup;
    setup.clipboard = clipboard;
    setup.settings = settings;
    setup.gpu_ten_bit = start.gpu_ten_bit;
    return real_driver_services(session_attempt(std::move(setup)));
  };
  return side;
}

void network_thread_main(SessionLaunch launch, std::shared_ptr<SessionHandles> handles,
                         WindowStart start, NetworkSide side) {
  try {
    if (auto escaped = drive_on_runtime(std::move(launch), handles, start, side)) {
      report_thread_end(*handles, *escaped);
    }
  } catch (const std::exception& e) {
    report_thread_end(*handles, e.what());
  } catch (...) {
    report_thread_end(*handles, kUnknownException);
  }
}

struct NetworkStarter::Pending {
  NetworkDone::Sender done;
  SessionLaunch launch;
  std::shared_ptr<SessionHandles> handles;
  NetworkSide side;
};

NetworkStarter::NetworkStarter(SessionLaunch launch, std::shared_ptr<SessionHandles> handles,
                               NetworkDone::Sender done, NetworkSide side)
    : pending_(std::make_shared<Pending>(
          Pending{std::move(done), std::move(launch), std::move(handles), std::move(side)})) {}

void NetworkStarter::operator()(WindowStart start) {
  if (!pending_) return;
  std::shared_ptr<Pending> pending = std::move(pending_);
  const ThreadSpawner spawn = pending->side.spawn;
  try {
    spawn([pending = std::move(pending), start]() mutable {
      // The completion signal goes last, once everything else this thread holds is released.
      const NetworkDone::Sender done = std::move(pending->done);
      std::shared_ptr<Pending> owned = std::move(pending);
      network_thread_main(std::move(owned->launch), std::move(owned->handles), start,
                          std::move(owned->side));
      owned.reset();
    });
  } catch (const std::system_error&) {
    throw Panic("failed to spawn thread");
  }
}

}  // namespace tavren::client
