#pragma once

#include <memory>
#include <optional>
#include <string>

#include "desktop/instance/instance_server.hpp"
#include "desktop/window/window_library.hpp"

namespace tavren::desktop {

// Opens a ticket path or link in the window. Until the window shows tickets, it only
// records which one it was given.
void open_ticket_input(const std::string& text);

// The launcher window's app: owns the InstanceServer for its whole life (dropping it
// removes the advert) and takes the hand-overs each frame.
class LauncherApp final : public WindowApp {
 public:
  explicit LauncherApp(InstanceServer server) : server_(std::move(server)) {}
  void update(WindowControl& window) override;

 private:
  InstanceServer server_;
};

// Leaves the window's UI context in the server's repaint target, and opens the ticket
// given on the command line.
std::unique_ptr<LauncherApp> create_launcher_app(CreationContext& context, InstanceServer server,
                                                 const std::optional<std::string>& launch_argument);

// The one-shot creator that owns the InstanceServer until the window exists.
class LauncherAppCreator final : public AppCreator {
 public:
  LauncherAppCreator(InstanceServer server, std::optional<std::string> launch_argument)
      : server_(std::move(server)), launch_argument_(std::move(launch_argument)) {}
  std::unique_ptr<WindowApp> create(CreationContext& context) override;

 private:
  std::optional<InstanceServer> server_;
  std::optional<std::string> launch_argument_;
};

}  // namespace tavren::desktop
