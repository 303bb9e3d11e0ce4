#pragma once

#include <filesystem>
#include <optional>

#include "desktop/registration/ticket_handler.hpp"
#include "platform/text.hpp"

namespace tavren::desktop {

// Whether TAVREN_NO_REGISTER opts out: set to anything but "0", the empty text included.
bool registration_opted_out(const std::optional<platform::NativeString>& setting);

// Registers this copy at start unless the person opted out or the links already open with
// this copy or with another copy that still exists. Only logs.
void register_at_start(const std::filesystem::path& exe, const RegistrationEnv& env, bool opt_out);

}  // namespace tavren::desktop
