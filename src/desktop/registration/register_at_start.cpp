/*
 * Claims tickets and ticket links at start when no working copy holds them. The registry's status
 * is read first, and an opt-out or a status worth keeping ends the work there. Each outcome goes
 * to the log and none reaches the caller.
 */
#include "desktop/registration/register_at_start.hpp"

#include "env/log.hpp"

namespace tavren::desktop {
namespace {

bool left_as_it_is(const RegistrationStatus& status) {
  switch (status.kind) {
    case RegistrationStatus::Kind::ThisCopy:
    case RegistrationStatus::Kind::Unsupported:
      return true;
    case RegistrationStatus::Kind::OtherCopy:
      // A registration whose program is gone is taken over; one that still exists keeps the links.
      return status.exists;
    case RegistrationStatus::Kind::NotRegistered:
      return false;
  }
  // A value outside the enumerators counts as left alone, so nothing is overwritten.
  return true;
}

}  // namespace

bool registration_opted_out(const std::optional<platform::NativeString>& setting) {
  return setting && *setting != "0";
}

void register_at_start(const std::filesystem::path& exe, const RegistrationEnv& env, bool opt_out) {
  // Read even when opted out, because the log line reports the status too.
  const RegistrationStatus status = registration_status(exe, env.registry);
  if (opt_out || left_as_it_is(status)) {
    log::info(log::kRegisterTarget, "ticket handler registration left as it is",
              {{"status", debug_form(status)}, {"opted_out", opt_out}});
    return;
  }
  if (const Status registered = register_ticket_handler(exe, env); !registered.ok()) {
    log::warn(log::kRegisterTarget,
              "could not register as the ticket handler: " + registered.error().full(),
              {{"exe", exe}});
    return;
  }
  log::info(log::kRegisterTarget, "registered as the handler for tickets and ticket links",
            {{"exe", exe}, {"previous", debug_form(status)}});
}

}  // namespace tavren::desktop
