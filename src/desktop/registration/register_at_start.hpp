#pragma once

#include <filesystem>

#include "desktop/registration/ticket_handler.hpp"

namespace tavren::desktop {

// Registers this copy at start unless `TAVREN_NO_REGISTER` opts out (set to anything but
// "0") or the links already open with this copy or with another copy that still exists.
// Only logs.
void register_at_start(const std::filesystem::path& exe, const RegistrationEnv& env);

}  // namespace tavren::desktop
