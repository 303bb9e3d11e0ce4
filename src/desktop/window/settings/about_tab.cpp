/*
 * Draws the settings page's about tab, working out its values again at each draw: first rows of a
 * weak label over a monospace value, then the state of the ticket registration with the button
 * that fits it. A click changes the registration at once and leaves its outcome in the app's
 * notices, from which the tab shows it on this and later draws.
 */
#include "desktop/window/settings/about_tab.hpp"

#include <imgui.h>

#include "build_info/build_info.hpp"
#include "client_settings/settings_file.hpp"
#include "desktop/registration/ticket_handler.hpp"
#include "desktop/window/pages/native/page_parts.hpp"
#include "desktop/window/style/native/widgets.hpp"

namespace tavren::desktop::settings_page {
namespace {

constexpr std::string_view kUnavailable = "unavailable on this machine";

// The views are read only during the call, so a caller may pass a temporary string.
void show_about_row(std::string_view label, std::string_view value) {
  pages::show_weak(label);
  pages::show_monospace(value);
  pages::add_space(8.0f);
}

std::string path_or_unavailable(const std::optional<std::filesystem::path>& path) {
  return path ? path->string() : std::string(kUnavailable);
}

// The flag marks a problem: a failure gives the error's full text with true, a success the given
// sentence with false.
Notice registration_outcome(const Status& done, std::string_view success) {
  if (!done.ok()) return {done.error().full(), true};
  return {std::string(success), false};
}

// The status was read before the click, so the frame of the click still shows the old state beside
// the new notice; the next draw reads it afresh.
void show_registration_buttons(LauncherNotices& notices, const RegistrationStatus& status,
                               const std::filesystem::path& exe, const RegistrationEnv& env) {
  switch (status.kind) {
    case RegistrationStatus::Kind::ThisCopy:
      if (style::show_action_button("Stop opening tickets with Tavren", false).clicked) {
        notices.set_about(
            registration_outcome(unregister_ticket_handler(env),
                                 "Tavren no longer opens .tavren files and tavren:// links."));
      }
      break;
    // Taking over from another copy and registering for the first time are the same call, so both
    // share one button.
    case RegistrationStatus::Kind::OtherCopy:
    case RegistrationStatus::Kind::NotRegistered:
      if (style::show_action_button("Open tickets with this copy", true).clicked) {
        notices.set_about(
            registration_outcome(register_ticket_handler(exe, env),
                                 "This copy now opens .tavren files and tavren:// links."));
      }
      break;
    // No button here; the status text above it is all that is shown.
    case RegistrationStatus::Kind::Unsupported:
      break;
  }
}

void show_tickets_and_links(LauncherApp& app) {
  pages::show_weak("Tickets and links");
  // The service may be unset or may return nothing; both give an empty value. If either this or
  // the environment is empty, the section stops early, without status, buttons or notice.
  const std::optional<std::filesystem::path> exe =
      app.services.program_path ? app.services.program_path() : std::nullopt;
  const std::optional<RegistrationEnv> env =
      app.services.registration ? app.services.registration() : std::nullopt;
  if (!exe || !env) {
    pages::show_strong("Cannot tell where this copy of Tavren is running from.");
    return;
  }
  pages::show_monospace(exe->string());
  const RegistrationStatus status = registration_status(*exe, env->registry);
  pages::show_strong(registration_status_text(status));
  show_registration_buttons(app.notices, status, *exe, *env);
  // Read after the buttons, so a click's outcome appears in the same frame.
  if (const auto& about = app.notices.about()) style::show_notice(about->text, about->problem);
  pages::add_space(8.0f);
}

}  // namespace

void show_about_tab(LauncherApp& app) {
  show_about_row("Version", build_info::describe_build(build_info::build_info()));
  show_about_row("Settings file", path_or_unavailable(client_settings::client_settings_path()));
  show_about_row("Session logs",
                 path_or_unavailable(app.services.log_dir ? app.services.log_dir() : std::nullopt));
  show_about_row("Session client", app.services.viewer_program().string());
  show_tickets_and_links(app);
  pages::add_space(12.0f);
  pages::show_weak("Typefaces: Michroma and Archivo, under the SIL Open Font License 1.1.");
}

}  // namespace tavren::desktop::settings_page
