#include "desktop/window/launcher_app.hpp"

#include "env/log.hpp"
#include "protocol/ticket/ticket_link.hpp"

namespace tavren::desktop {

void open_ticket_input(const std::string& text) {
  // A link carries the ticket itself, which stays out of the log.
  if (protocol::is_ticket_link(text)) {
    log::info(log::kAppTarget, "ticket: a ticket link was given to the window", {{"kind", "link"}});
    return;
  }
  log::info(log::kAppTarget, "ticket: a ticket file was given to the window", {{"path", text}});
}

void LauncherApp::update(WindowControl& window) {
  while (auto item = server_.handed_over().try_receive()) {
    if (!*item) {
      window.bring_forward();
      continue;
    }
    log::info(log::kAppTarget, "a ticket was handed over by another Tavren launch");
    window.bring_forward();
    open_ticket_input(**item);
  }
}

std::unique_ptr<LauncherApp> create_launcher_app(
    CreationContext& context, InstanceServer server,
    const std::optional<std::string>& launch_argument) {
  server.repaint_target()->store(context.ui_context());
  auto app = std::make_unique<LauncherApp>(std::move(server));
  if (launch_argument) open_ticket_input(*launch_argument);
  return app;
}

std::unique_ptr<WindowApp> LauncherAppCreator::create(CreationContext& context) {
  InstanceServer server = std::move(*server_);
  server_.reset();
  return create_launcher_app(context, std::move(server), launch_argument_);
}

}  // namespace tavren::desktop
